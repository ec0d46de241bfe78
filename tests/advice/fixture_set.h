#pragma once
// The invented set PWX of tests/fixtures/advice (made by its make_set.py), read once per test
// binary, and helpers to name its cards by what they are rather than by name.
#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "advice/set_data.h"

namespace pellwyn::advice::testing {

inline const SetData& fixture_set() {
  static const SetData set = [] {
    std::ifstream in(std::string(PELLWYN_FIXTURES) + "/advice/pwx_set.json");
    std::stringstream text;
    text << in.rdbuf();
    const auto doc = parse_json(text.str());
    return set_from_rows("PWX", doc ? (*doc)["cards"] : Json());
  }();
  return set;
}

// Cards of the set matching `keep`, best value first.
template <typename Keep>
std::vector<const CardInfo*> cards_where(Keep keep) {
  std::vector<const CardInfo*> out;
  for (const CardInfo& c : fixture_set().cards)
    if (keep(c)) out.push_back(&c);
  std::stable_sort(out.begin(), out.end(),
                   [](const CardInfo* a, const CardInfo* b) { return a->value > b->value; });
  return out;
}

inline std::vector<std::string> names_of(const std::vector<const CardInfo*>& cards) {
  std::vector<std::string> out;
  for (const CardInfo* c : cards) out.push_back(c->name);
  return out;
}

}  // namespace pellwyn::advice::testing

namespace pellwyn::advice::testing {

// A 14-card booster of PWX: one rare (a mythic one time in eight), three uncommons, ten commons;
// no basic lands.
inline std::vector<const CardInfo*> booster(std::mt19937& rng) {
  static const auto by = [](const char* rarity) {
    return cards_where([=](const CardInfo& c) { return c.rarity == rarity && !c.traits.basic; });
  };
  static const auto commons = by("common"), uncommons = by("uncommon"), rares = by("rare"),
                    mythics = by("mythic");
  auto draw = [&](const std::vector<const CardInfo*>& from, int n,
                  std::vector<const CardInfo*>& out) {
    std::vector<const CardInfo*> left = from;
    for (int i = 0; i < n; ++i) {
      const size_t at = rng() % left.size();
      out.push_back(left[at]);
      left.erase(left.begin() + static_cast<std::ptrdiff_t>(at));
    }
  };
  std::vector<const CardInfo*> pack;
  draw(rng() % 8 == 0 ? mythics : rares, 1, pack);
  draw(uncommons, 3, pack);
  draw(commons, 10, pack);
  return pack;
}

}  // namespace pellwyn::advice::testing
