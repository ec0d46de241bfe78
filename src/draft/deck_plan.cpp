/*
 * Builds the deck window's rows in one pass over the service's answer and the pool. Spells and
 * lands are first read into local lists, so that the totals, the sorted decklist and the cut list
 * come from the same clamped counts. The cut list is what remains of the pool after each pool card
 * has tried to use up a deck copy. Nothing is kept between calls.
 */
#include "draft/deck_plan.h"

#include <QString>
#include <algorithm>
#include <map>

#include "data/catalog.h"
#include "data/text.h"
#include "draft/mana_cost.h"

namespace pellwyn::draft {

namespace {

using data::string_field;

// Counts beyond any real deck are clamped so a hostile answer cannot overflow the sums.
int count_of(const Json& v, int fallback) {
  // A count of 1000000 becomes 9999. Anything that is not a number gives the caller's fallback.
  if (v.is_number_integer())
    return static_cast<int>(std::clamp<int64_t>(v.get<int64_t>(), -9999, 9999));
  if (v.is_number_float()) return static_cast<int>(std::clamp(v.get<double>(), -9999.0, 9999.0));
  return fallback;
}

std::string counted(int count, const std::string& name) {
  return count > 1 ? std::to_string(count) + "x " + name : name;
}

struct Spell {
  std::string name;
  int count;
  std::string cost;
};

}  // namespace

std::string basic_land_name(const std::string& key) {
  static const std::map<std::string, std::string, std::less<>> BASICS = {
      {"W", "Plains"}, {"U", "Island"}, {"B", "Swamp"}, {"R", "Mountain"}, {"G", "Forest"}};
  const auto it = BASICS.find(key);
  return it != BASICS.end() ? it->second : key;
}

DeckPlan plan_deck(const Json& answer, const std::vector<std::string>& pool,
                   const CostLookup& cost_of) {
  const Json empty = Json::object();
  // Both branches are named objects, so d refers to the answer without copying it; the empty
  // object must outlive every use of d.
  const Json& d = answer.is_object() ? answer : empty;
  DeckPlan plan;

  std::string colors;
  if (auto it = d.find("colors"); it != d.end() && it->is_array())
    for (const auto& c : *it) colors += c.is_string() ? c.get<std::string>() : std::string();
  plan.title = colors.empty() ? "Recommended deck" : colors + " deck";

  std::vector<Spell> spells;
  if (auto it = d.find("spells"); it != d.end() && it->is_array()) {
    for (const auto& s : *it) {
      if (!s.is_object()) continue;
      std::string name = string_field(s, "name");
      if (name.empty()) continue;
      std::string cost = cost_of ? cost_of(name) : std::string();
      // A spell without a count is one copy, whereas a land whose count is no number counts as 0.
      spells.push_back({name, count_of(s.value("count", Json()), 1), cost});
    }
  }
  std::vector<std::pair<std::string, int>> lands;
  if (auto it = d.find("lands"); it != d.end() && it->is_object())
    for (const auto& [key, value] : it->items()) lands.emplace_back(key, count_of(value, 0));

  int spell_total = 0, land_total = 0;
  for (const auto& s : spells) spell_total += s.count;
  for (const auto& [key, n] : lands) land_total += n;

  // A card with an unknown cost has an empty one, whose value is 0, so it sorts among the
  // cheapest. Names are compared without regard to case.
  std::stable_sort(spells.begin(), spells.end(), [](const Spell& a, const Spell& b) {
    const int va = cost_value(a.cost), vb = cost_value(b.cost);
    if (va != vb) return va < vb;
    return QString::fromStdString(a.name).toLower() < QString::fromStdString(b.name).toLower();
  });

  plan.deck_rows.push_back({"Maindeck", RowStyle::Head, std::nullopt});
  for (const auto& s : spells)
    plan.deck_rows.push_back({counted(s.count, s.name), RowStyle::Row, s.cost});
  if (!lands.empty()) {
    plan.deck_rows.push_back({"Lands", RowStyle::Head, std::nullopt});
    for (const auto& [key, n] : lands)
      if (n > 0)
        plan.deck_rows.push_back(
            {std::to_string(n) + "x " + basic_land_name(key), RowStyle::Land, std::nullopt});
  }

  // Keyed by front face, lower-cased: "A" and "A // B" are one card.
  std::map<std::string, int> in_deck;
  for (const auto& s : spells) in_deck[data::normalize_name(s.name)] += s.count;
  std::vector<std::pair<std::string, int>> cuts;  // distinct names in first-seen order
  int cut_total = 0;
  for (const auto& name : pool) {
    // A name the deck lacks is inserted with 0 and so goes straight to the cuts. With two copies
    // in the deck and three in the pool, the first two lower the count to 0 and the third is cut.
    int& left = in_deck[data::normalize_name(name)];
    if (left > 0) {
      --left;
      continue;
    }
    ++cut_total;
    // Grouped by the exact pool name, not the normalized one, since this text is what the row
    // shows.
    auto it =
        std::find_if(cuts.begin(), cuts.end(), [&](const auto& c) { return c.first == name; });
    if (it == cuts.end())
      cuts.emplace_back(name, 1);
    else
      ++it->second;
  }
  // Stable, so names with equal counts stay in the order of the pool.
  std::stable_sort(cuts.begin(), cuts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (!cuts.empty()) {
    plan.side_rows.push_back({"Take these " + std::to_string(cut_total) + " out of the deck",
                              RowStyle::Head, std::nullopt});
    for (const auto& [name, n] : cuts)
      plan.side_rows.push_back({counted(n, name), RowStyle::Row, std::nullopt});
  }

  plan.subtitle = std::to_string(spell_total) + " spells · " + std::to_string(land_total) +
                  " lands · " + std::to_string(spell_total + land_total) + " cards";
  if (cut_total > 0) plan.subtitle += " · " + std::to_string(cut_total) + " to cut";
  plan.reasoning = string_field(d, "reasoning");
  return plan;
}

}  // namespace pellwyn::draft
