#pragma once
// The engine's answer for one pack, field for field what the client reads, and the call that
// makes it. analyze is a pure function of the request and the set: no state, no clock.
#include <array>
#include <string>
#include <vector>

#include "advice/colours.h"
#include "advice/request.h"
#include "advice/set_data.h"
#include "core/json.h"

namespace pellwyn::advice {

struct PickVerdict {
  std::string name;
  std::string grade;   // a letter grade, or "?" for a card the set's data lacks
  std::string reason;  // one short line
  double score = 0;    // the value behind the grade, in the set's standard deviations
};

// Where the drafter is heading.
struct Lane {
  std::string commitment = "open";  // "open", "leaning" or "committed"
  Colours colours = 0;
  Colours contested = 0;  // lane colours the table reads as thin
  Colours cut = 0;        // colours the table reads as cut
  std::string hole;       // what the pool lacks
  std::string watch;      // a colour worth keeping an eye on
};

struct TableColour {
  int colour = 0;                    // WUBRG index
  double score = 0;                  // 1.0 is an average flow of good cards; higher is more open
  std::string tier = "unknown";      // "wide", "open", "some", "thin", "cut" or "unknown"
  std::vector<std::string> late;     // good cards of this colour seen later than usual
  std::vector<std::string> wheeled;  // cards of this colour that came back around
};

// What the seats passing to this one are taking, read from the packs seen so far.
struct TableRead {
  std::vector<TableColour> colours;  // WUBRG order
  std::string from;                  // "right" (packs 1 and 3) or "left" (pack 2)
  int wheels_at = 0;                 // the pick at which this pack comes back, 0 when it does not
  int pack = 1;
  bool bots = false;  // the seats are bots: a weak read of what people take
  std::string cuts;   // "P1 cuts: R" for earlier packs with a colour cut, else ""
};

struct PoolSummary {
  int playables = 0;
  int target = 23;
  int creatures = 0;
  int removal = 0;
  int tricks = 0;
  int fixing = 0;
  int cards_left = 0;
  std::array<int, 6> curve{};  // playables of mana value 1 (and 0), 2, 3, 4, 5, 6 and more
  std::vector<std::string> short_on;
};

struct Analysis {
  std::vector<PickVerdict> picks;  // one per distinct card of the pack, best first
  std::string best;
  std::string second;  // only when two cards are taken at once
  std::string runner_up;
  std::string colours_open;  // letters, most open first
  std::string deck_direction;
  std::string summary;
  std::string warning;
  Lane lane;
  TableRead table;
  PoolSummary pool;
  std::vector<std::string> unknown;  // names of the request the set does not hold
};

Analysis analyze(const AnalyzeRequest& request, const SetData& set);

// The answer in the service's wire format.
Json to_json(const Analysis& analysis);

}  // namespace pellwyn::advice
