/*
 * Checks how one ratings row changes a card: which of two alternative keys supplies a value, and
 * which numbers are kept. Each case goes through merged, which builds a table with one card,
 * merges the row and hands back the card.
 */
#include "data/card_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pellwyn::data {
namespace {

// One ratings row for the card "X", merged into a table that already holds it.
Card merged(const Json& stats) {
  CardTable table;
  add_scryfall_rows(table, Json::array({{{"name", "X"}, {"set", "tst"}}}), "TST");
  Json row = stats;
  row["name"] = "X";
  merge_ratings_rows(table, Json::array({row}), "TST");
  // Cards are keyed by lower-case name, so X is found as x. The return copies the card, so the
  // result outlives the local table.
  return *table.by_name.at("x");
}

TEST(CardRows, FirstNonEmptyKeySkipsNullFalseZeroAndEmpty) {
  // In each pair the first key wins when it holds something: 5 beats 77, and 3.0 beats 2.5.
  // Otherwise the second is used, as a number or as text, and when both are empty the field stays
  // absent.
  const struct {
    const char* row;
    std::optional<int64_t> arena_id;
    std::optional<double> ata;
  } cases[] = {
      {R"({"mtga_id": 0, "arena_id": 77, "avg_taken": 0, "avg_pick": 2.5})", 77, 2.5},
      {R"({"mtga_id": false, "arena_id": "77", "avg_taken": false, "avg_pick": "2.5"})", 77, 2.5},
      {R"({"mtga_id": "", "arena_id": 77, "avg_taken": "", "avg_pick": 2.5})", 77, 2.5},
      {R"({"mtga_id": null, "arena_id": 77, "avg_taken": null, "avg_pick": 2.5})", 77, 2.5},
      {R"({"mtga_id": 5, "arena_id": 77, "avg_taken": 3.0, "avg_pick": 2.5})", 5, 3.0},
      {R"({"mtga_id": 0, "arena_id": 0, "avg_taken": 0, "avg_pick": 0})", std::nullopt,
       std::nullopt},
      {R"({"mtga_id": 0})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const Card card = merged(Json::parse(c.row));
    EXPECT_EQ(card.arena_id, c.arena_id) << c.row;
    EXPECT_EQ(card.ata, c.ata) << c.row;
  }
}

TEST(CardRows, AbsurdStatisticsAreAbsent) {
  const double inf = std::numeric_limits<double>::infinity();
  // Rates must lie between 0 and 1, so 1 passes and the text 1.5 does not. The drawn improvement
  // is a difference and may be negative, but 3 is too large.
  const struct {
    const char* key;
    Json value;
    std::optional<double> Card::*field;
    std::optional<double> expected;
  } cases[] = {
      {"ever_drawn_win_rate", 0.56, &Card::gih_wr, 0.56},
      {"ever_drawn_win_rate", 1e308, &Card::gih_wr, std::nullopt},
      {"ever_drawn_win_rate", -0.01, &Card::gih_wr, std::nullopt},
      {"ever_drawn_win_rate", inf, &Card::gih_wr, std::nullopt},
      {"ever_drawn_win_rate", std::nan(""), &Card::gih_wr, std::nullopt},
      {"play_rate", "1.5", &Card::play_rate, std::nullopt},
      {"play_rate", 1, &Card::play_rate, 1.0},
      {"drawn_improvement_win_rate", -0.04, &Card::iwd, -0.04},
      {"drawn_improvement_win_rate", 3, &Card::iwd, std::nullopt},
      {"avg_seen", 4.2, &Card::alsa, 4.2},
      {"avg_seen", 1e300, &Card::alsa, std::nullopt},
      {"avg_taken", -2, &Card::ata, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(merged(Json{{c.key, c.value}}).*c.field, c.expected) << c.key << " " << c.value;
}

}  // namespace
}  // namespace pellwyn::data
