/*
 * Checks the reading of mana costs and the deck plan that rests on them. plan_deck takes the AI's
 * answer, the names in the pool and a callback that gives a card's cost, and returns display rows
 * for the deck and for the cards to cut. The tests reduce rows to their texts, so order, counts
 * and headings are compared in one go. Malformed answers must give fewer rows, not exceptions.
 */
#include "draft/deck_plan.h"

#include <gtest/gtest.h>

#include "draft/mana_cost.h"

namespace pellwyn::draft {
namespace {

TEST(ManaCost, ParsesSymbolsAndManaValue) {
  // X adds nothing to the value, and a hybrid counts its larger half: {2/W} is 2 and {W/U} is 1.
  // Empty or unclosed braces are skipped, and a second opening brace starts the symbol afresh, so
  // {1{U} gives only U.
  struct Case {
    const char* cost;
    std::vector<std::string> symbols;
    int value;
  } cases[] = {
      {"{2}{R}{W}", {"2", "R", "W"}, 4},
      {"2RW", {}, 0},
      {"{X}{R}{R}", {"X", "R", "R"}, 2},
      {"{2/W}", {"2/W"}, 2},
      {"{W/U}", {"W/U"}, 1},
      {"{w}{10}", {"W", "10"}, 11},
      {"{}{G}{U", {"G"}, 1},
      {"{1{U}", {"U"}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_cost(c.cost), c.symbols) << c.cost;
    EXPECT_EQ(cost_value(c.cost), c.value) << c.cost;
  }
}

std::vector<std::string> texts(const std::vector<DeckRow>& rows) {
  std::vector<std::string> out;
  for (const DeckRow& row : rows) out.push_back(row.text);
  return out;
}

TEST(DeckPlan, SortsByManaValueAndCutsWhatThePoolHasOver) {
  // A spell without a count is one copy, and a land with a count of zero gets no row. W and U are
  // shown as Plains and Island, while a key such as Snow keeps its own name.
  const Json answer = Json::parse(R"({
    "colors": ["W", "U"],
    "spells": [{"name": "Zephyr", "count": 2}, {"name": "Bolt Hybrid"}, {"name": "A // B", "count": 1},
               {"name": "cheap"}, {"name": "Cheap Twin"}],
    "lands": {"W": 8, "U": 9, "Wastes": 0, "Snow": 1},
    "reasoning": "Fliers and tempo."})");
  const std::map<std::string, std::string> costs = {
      {"Zephyr", "{1}{U}"}, {"Bolt Hybrid", "{W/U}"}, {"A // B", "{3}{W}"}, {"Cheap Twin", "{W}"}};
  const DeckPlan plan = plan_deck(
      answer, {"A", "Zephyr", "Zephyr", "Zephyr", "Other", "cheap", "Other", "Bolt Hybrid", "Lone"},
      [&](const std::string& name) { return costs.count(name) ? costs.at(name) : std::string(); });
  EXPECT_EQ(plan.title, "WU deck");
  EXPECT_EQ(plan.reasoning, "Fliers and tempo.");
  // An unknown cost counts as nothing; ties go by name ignoring case.
  EXPECT_EQ(texts(plan.deck_rows),
            (std::vector<std::string>{"Maindeck", "cheap", "Bolt Hybrid", "Cheap Twin", "2x Zephyr",
                                      "A // B", "Lands", "8x Plains", "9x Island", "1x Snow"}));
  // Row 0 is the heading, so row 2 is the second spell and row 7 the first land.
  EXPECT_EQ(plan.deck_rows[2], (DeckRow{"Bolt Hybrid", RowStyle::Row, "{W/U}"}));
  EXPECT_EQ(plan.deck_rows[7].style, RowStyle::Land);
  // "A" is the deck's "A // B"; the third Zephyr, both Others and Lone are over.
  EXPECT_EQ(texts(plan.side_rows), (std::vector<std::string>{"Take these 4 out of the deck",
                                                             "2x Other", "Zephyr", "Lone"}));
  // Two Zephyrs and four single cards make 6 spells, and 8 + 9 + 1 make 18 lands. The cut is one
  // Zephyr, two Others and Lone.
  EXPECT_EQ(plan.subtitle, "6 spells · 18 lands · 24 cards · 4 to cut");
}

TEST(DeckPlan, MalformedAnswersGiveFewerRows) {
  const auto no_costs = [](const std::string&) { return std::string(); };
  DeckPlan plan =
      plan_deck(Json::parse(R"({"spells": [], "lands": {"W": 0, "U": 0}})"), {}, no_costs);
  EXPECT_EQ(plan.title, "Recommended deck");
  EXPECT_EQ(plan.subtitle, "0 spells · 0 lands · 0 cards");
  // The Lands heading appears even if every count is zero; an answer without lands, as in the last
  // text below, has no such heading.
  EXPECT_EQ(texts(plan.deck_rows), (std::vector<std::string>{"Maindeck", "Lands"}));
  EXPECT_TRUE(plan.side_rows.empty());

  for (const char* bad : {R"([1, 2])", R"({"colors": "WU", "spells": {"a": 1}, "lands": [3]})",
                          R"({"spells": [{"name": 5}, {"name": "X", "count": "two"}, null]})"}) {
    plan = plan_deck(Json::parse(bad), {"X"}, no_costs);
    EXPECT_EQ(plan.title, "Recommended deck") << bad;
  }
  // This is the plan of the last text: the nameless entries are gone, and a count that is no
  // number reads as one copy. That copy uses up the pool's X, so nothing is left to cut.
  EXPECT_EQ(texts(plan.deck_rows), (std::vector<std::string>{"Maindeck", "X"}));
  EXPECT_TRUE(plan.side_rows.empty());

  // The count is capped at 9999, since 1e12 would not fit a 32-bit integer.
  plan = plan_deck(Json{{"spells", {{{"name", "Huge"}, {"count", 1e12}}}}}, {}, no_costs);
  EXPECT_EQ(plan.subtitle, "9999 spells · 0 lands · 9999 cards");
}

}  // namespace
}  // namespace pellwyn::draft
