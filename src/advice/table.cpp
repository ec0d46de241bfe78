// The table read: which colours the seats upstream leave alone. A good card still in a pack
// later than such cards are usually taken (17lands' average taken-at) says its colour is not
// being drafted upstream; a colour whose good cards never arrive late is being cut. Colours are
// compared with each other, so a set or a pod that is strong all round reads the same as a weak
// one.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "advice/draft_p.h"
#include "data/card_rows.h"

namespace pellwyn::advice {

namespace {

// Packs 1 and 3 come from the seat to the right, pack 2 from the left.
bool from_right(int pack) { return pack != 2; }

// Fewer informative packs than this and a colour's tier is "unknown".
constexpr int MIN_RECORDS = 3;
constexpr size_t MAX_NAMES = 3;

struct Flow {
  std::array<double, 5> sum{};
  int records = 0;
  std::array<std::map<std::string, double>, 5> late;  // name -> strength of the signal
};

// What a card adds to its colour's flow: playables count, the better the more.
double quality(const CardInfo& card) { return std::max(0.0, card.value + 1.0); }

// The quality of each colour in a fresh booster of the set (one rare or mythic, three
// uncommons, ten commons), so that a set deep in one colour does not read that colour as open.
std::array<double, 5> booster_quality(const SetData& set) {
  std::map<std::string, int> count;
  for (const CardInfo& c : set.cards)
    if (!c.traits.basic) ++count[c.rarity];
  const std::map<std::string, double> slots = {
      {"common", 10}, {"uncommon", 3}, {"rare", 7.0 / 8}, {"mythic", 1.0 / 8}};
  std::array<double, 5> out{};
  for (const CardInfo& c : set.cards) {
    const auto slot = slots.find(c.rarity);
    if (c.traits.basic || c.traits.land || !c.colours || slot == slots.end()) continue;
    const double share = slot->second / count[c.rarity] / colour_count(c.colours);
    for (int i = 0; i < 5; ++i)
      if (c.colours & bit(i)) out[static_cast<size_t>(i)] += quality(c) * share;
  }
  for (double& q : out) q = std::max(q, 0.1);
  return out;
}

// One pack seen after the seats upstream picked from it: how much of each colour's quality is
// still there, against a fresh booster, and which good cards outlasted their usual pick.
void add_record(Flow& flow, const SeenPack& record, const SetData& set, int seats,
                const std::array<double, 5>& fresh) {
  if (record.pick < 2 || record.pick > seats)
    return;  // a fresh pack, or one we already picked from
  ++flow.records;
  std::set<const CardInfo*> counted;
  for (const std::string& name : record.names) {
    const CardInfo* card = set.find(name);
    if (!card || card->traits.land || card->colours == 0 || !counted.insert(card).second) continue;
    const int n = colour_count(card->colours);
    const double lateness = record.pick - expected_pick(*card);
    const double late =
        card->value > -0.5 && lateness > 0 ? (card->value + 0.5) * std::min(lateness, 6.0) : 0;
    for (int i = 0; i < 5; ++i) {
      if (!(card->colours & bit(i))) continue;
      flow.sum[static_cast<size_t>(i)] +=
          (quality(*card) + late) / n / fresh[static_cast<size_t>(i)];
      if (lateness >= 2 && card->value >= 0.3)
        flow.late[static_cast<size_t>(i)][card->name] += late;
    }
  }
}

// Cards in both the pack seen at a pick and the one seen `seats` picks later came back around.
std::vector<const CardInfo*> wheeled_cards(const std::vector<SeenPack>& seen, const SetData& set,
                                           int pack, int seats) {
  std::vector<const CardInfo*> out;
  for (const SeenPack& first : seen) {
    if (first.pack != pack) continue;
    for (const SeenPack& again : seen) {
      if (again.pack != pack || again.pick != first.pick + seats) continue;
      std::set<std::string> before;
      for (const auto& n : first.names) before.insert(data::normalize_name(n));
      for (const auto& n : again.names) {
        const CardInfo* card = set.find(n);
        if (card && before.count(data::normalize_name(n)) &&
            std::find(out.begin(), out.end(), card) == out.end())
          out.push_back(card);
      }
    }
  }
  return out;
}

std::string tier_of(double ratio) {
  if (ratio >= 1.6) return "wide";
  if (ratio >= 1.15) return "open";
  if (ratio >= 0.75) return "some";
  if (ratio >= 0.45) return "thin";
  return "cut";
}

std::vector<TableColour> colours_of_flow(const Flow& flow) {
  std::vector<TableColour> out(5);
  double mean = 0;
  for (double s : flow.sum) mean += s / 5;
  for (int i = 0; i < 5; ++i) {
    TableColour& c = out[static_cast<size_t>(i)];
    c.colour = i;
    if (flow.records < MIN_RECORDS || mean <= 0) continue;
    const double ratio = flow.sum[static_cast<size_t>(i)] / mean;
    c.score = std::round(ratio * 100) / 100;
    c.tier = tier_of(ratio);
    std::vector<std::pair<double, std::string>> late;
    for (const auto& [name, strength] : flow.late[static_cast<size_t>(i)])
      late.emplace_back(strength, name);
    std::sort(late.begin(), late.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t k = 0; k < late.size() && k < MAX_NAMES; ++k) c.late.push_back(late[k].second);
  }
  return out;
}

}  // namespace

double expected_pick(const CardInfo& card) {
  if (card.ata) return *card.ata;
  return std::clamp(7.0 - 2.5 * card.value, 1.0, 14.0);
}

TableRead read_table(const Draft& draft) {
  const AnalyzeRequest& request = *draft.request;
  const SetData& set = *draft.set;
  TableRead table;
  table.pack = request.pack_number;
  table.from = from_right(request.pack_number) ? "right" : "left";
  table.bots = request.format == "QuickDraft";
  const int left_after = static_cast<int>(request.pack.size()) - draft.seats * draft.picks;
  if (!draft.sealed && left_after > 0) table.wheels_at = request.pick_number + draft.seats;

  const auto fresh = booster_quality(set);
  Flow flow;
  for (const SeenPack& record : request.seen)
    if (from_right(record.pack) == from_right(request.pack_number))
      add_record(flow, record, set, draft.seats, fresh);
  // A good card that came all the way back is the plainest sign its colour is free.
  const auto wheeled = wheeled_cards(request.seen, set, request.pack_number, draft.seats);
  for (const CardInfo* card : wheeled) {
    if (card->colours == 0 || card->value <= -0.5) continue;
    for (int i = 0; i < 5; ++i)
      if (card->colours & bit(i))
        flow.sum[static_cast<size_t>(i)] += (card->value + 0.5) * 3 / fresh[static_cast<size_t>(i)];
  }
  table.colours = colours_of_flow(flow);
  for (const CardInfo* card : wheeled)
    for (int i = 0; i < 5; ++i)
      if (card->colours & bit(i))
        table.colours[static_cast<size_t>(i)].wheeled.push_back(card->name);

  for (int pack = 1; pack < request.pack_number; ++pack) {
    Flow earlier;
    for (const SeenPack& record : request.seen)
      if (record.pack == pack) add_record(earlier, record, set, draft.seats, fresh);
    std::string cut;
    for (const TableColour& c : colours_of_flow(earlier)) {
      if (c.tier != "cut") continue;
      if (!cut.empty()) cut += ", ";
      cut += LETTERS[static_cast<size_t>(c.colour)];
    }
    if (cut.empty()) continue;
    if (!table.cuts.empty()) table.cuts += "; ";
    table.cuts += 'P';
    table.cuts += std::to_string(pack);
    table.cuts += " cuts: ";
    table.cuts += cut;
  }
  return table;
}

}  // namespace pellwyn::advice
