#include <algorithm>
#include <numeric>

#include "advice/draft_p.h"

namespace pellwyn::advice {

namespace {

// What a pool card says about the drafter's colours: playables count, chaff hardly at all. A
// gold card speaks for both its colours but commits to neither alone.
double lane_weight(const CardInfo& card) {
  if (card.traits.land) return 0;
  const double w = std::max(0.0, card.value + 1.2);
  return colour_count(card.colours) > 1 ? w * 0.6 : w;
}

std::string capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

}  // namespace

LaneState read_lane(const std::vector<const CardInfo*>& pool) {
  LaneState s;
  int spells = 0;
  for (const CardInfo* card : pool) {
    if (card->traits.land) continue;
    ++spells;
    const double w = lane_weight(*card);
    for (int i = 0; i < 5; ++i)
      if (card->colours & bit(i)) s.weight[static_cast<size_t>(i)] += w;
  }
  s.total = std::accumulate(s.weight.begin(), s.weight.end(), 0.0);
  std::array<int, 5> order{0, 1, 2, 3, 4};
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return s.weight[static_cast<size_t>(a)] > s.weight[static_cast<size_t>(b)];
  });
  const double first = s.weight[static_cast<size_t>(order[0])];
  const double second = s.weight[static_cast<size_t>(order[1])];
  const double third = s.weight[static_cast<size_t>(order[2])];
  if (first > 0) s.main |= bit(order[0]);
  if (second > 0) s.main |= bit(order[1]);
  if (spells < 4 || s.total < 3) return s;

  // A lane needs its two colours well clear of the third, not just ahead of it: early picks are
  // mostly the best card of the pack, whatever its colour.
  const double share = (first + second) / s.total;
  if (spells >= 10 && share >= 0.75 && second - third >= 3.0 && second >= 0.3 * first) {
    s.commitment = "committed";
    s.strength = 1.0;
    s.lane = s.main;
  } else if (share >= 0.6 && first - third >= 2.0) {
    s.commitment = "leaning";
    s.strength = 0.5;
    s.lane = bit(order[0]);
    if (second - third >= 1.5 && second >= 0.4 * first) s.lane |= bit(order[1]);
  }
  return s;
}

Lane describe_lane(const LaneState& state, const TableRead& table, const PoolSummary& pool) {
  Lane lane;
  lane.commitment = state.commitment;
  lane.colours = state.lane;
  const TableColour* watch = nullptr;
  for (const TableColour& c : table.colours) {
    if (c.tier == "cut") lane.cut |= bit(c.colour);
    if (c.tier == "thin" && (state.lane & bit(c.colour))) lane.contested |= bit(c.colour);
    const bool open = c.tier == "wide" || c.tier == "open";
    if (open && !(state.lane & bit(c.colour)) && (!watch || c.score > watch->score)) watch = &c;
  }
  if (!pool.short_on.empty()) lane.hole = "Need " + joined(pool.short_on);
  if (watch) {
    const std::string name =
        capitalised(std::string(COLOUR_NAMES[static_cast<size_t>(watch->colour)]));
    lane.watch = name + " is flowing from the " + table.from;
    if (!watch->late.empty()) lane.watch += ": " + watch->late.front() + " came late";
  }
  return lane;
}

}  // namespace pellwyn::advice
