#pragma once
// The parts of the service's pack analysis that describe the draft around the pick: the lane the
// drafter is in, what the neighbouring seats pass (the table read) and the pool counted as a deck.
// Read once, leniently, when the answer arrives: a missing key, a null or a value of the wrong
// type gives an empty text, an empty list or an absent number, never an error.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace pellwyn::draft {

// The service's "lane": where the drafter is heading and what to look for.
struct LaneRead {
  std::string commitment;              // "open" means no lane yet
  std::string colors;                  // letters joined, e.g. "WU"
  std::vector<std::string> contested;  // colour letters
  std::vector<std::string> cut;        // colour letters
  std::string hole;
  std::string watch;
};

// One colour flowing from the neighbouring seats.
struct TableColour {
  std::string colour;  // a letter; empty when the service gave none
  double score = 0;
  std::string tier;  // "wide", "open", "some", "thin", "cut", "unknown" or anything else
  std::vector<std::string> late;     // card names seen late
  std::vector<std::string> wheeled;  // card names that came back
};

// The service's "table": the colours read from the seats, in the order received.
struct TableRead {
  std::vector<TableColour> colours;
  std::string pack;                    // as the service wrote it; empty or "0" when unknown
  std::string from;                    // the side the pack comes from
  std::optional<long long> wheels_at;  // the pick the pack wheels at, when a whole number
  bool bots = false;                   // the read is of bots: weak evidence
  std::string cuts;                    // free text, trimmed
};

// The service's "pool": the drafted cards counted as a deck. Counts are absent when missing.
struct PoolRead {
  bool present = false;  // false: nothing drafted yet
  std::optional<double> playables, target, creatures, removal, cards_left, tricks, fixing;
  std::array<std::optional<double>, 6> curve;  // mana values 1, 2, 3, 4, 5 and 6+
  std::vector<std::string> short_on;
};

LaneRead parse_lane(const Json& lane);
TableRead parse_table(const Json& table);
PoolRead parse_pool_read(const Json& pool);

}  // namespace pellwyn::draft
