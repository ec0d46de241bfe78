#pragma once
// The engine's working view of one draft, shared by the lane, table and pool reads and the pick
// grading. Internal to the advice library.
#include <array>
#include <string>
#include <vector>

#include "advice/analysis.h"
#include "advice/request.h"
#include "advice/set_data.h"

namespace pellwyn::advice {

struct Draft {
  const AnalyzeRequest* request = nullptr;
  const SetData* set = nullptr;
  std::vector<const CardInfo*> pool;  // the pool cards the set holds
  int pack_size = 14;
  int seats = 8;
  int picks = 1;         // cards per pick
  int total_cards = 42;  // what the pool will hold at the end
  double progress = 0;   // 0 at the first pick, 1 at the last
  bool sealed = false;
};

Draft read_draft(const AnalyzeRequest& request, const SetData& set);

// The pool's colours weighted by what the cards are worth.
struct LaneState {
  std::array<double, 5> weight{};
  double total = 0;
  Colours main = 0;     // the two heaviest colours, even while the lane is open
  Colours lane = 0;     // the colours committed or leaned into; 0 while open
  double strength = 0;  // 0 open, 0.5 leaning, 1 committed
  std::string commitment = "open";
};

LaneState read_lane(const std::vector<const CardInfo*>& pool);
TableRead read_table(const Draft& draft);
PoolSummary summarise_pool(const Draft& draft, Colours main);
// The lane object: colours, commitment, and what the table and the pool add to it.
Lane describe_lane(const LaneState& lane, const TableRead& table, const PoolSummary& pool);

// The pick at which a card of this value is usually gone: 17lands' average taken-at when known.
double expected_pick(const CardInfo& card);
// A card counts as a playable at or above this value (a C- card of the set).
inline constexpr double PLAYABLE = -1.0;

}  // namespace pellwyn::advice
