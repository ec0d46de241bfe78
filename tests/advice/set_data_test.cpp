/*
 * Checks how rated and unrated cards become a set whose card values can be compared, and how cards
 * are found by name. Small sets are built around ten filler cards, so that a mean and a spread
 * exist against which one card's sample size, rarity or text can be varied. Other tests use the
 * shared fixture set, raw JSON rows, or catalog cards joined with ratings rows.
 */
#include "advice/set_data.h"

#include <gtest/gtest.h>

#include "fixture_set.h"

namespace pellwyn::advice {
namespace {

using testing::cards_where;
using testing::fixture_set;

// Rarity and type are the same for each card made here, so two such cards differ in value only
// through win rate and games. An empty games means the sample size is not known.
CardInfo rated(std::string name, double wr, std::optional<double> games) {
  CardInfo c;
  c.name = std::move(name);
  c.type_line = "Creature — Test";
  c.rarity = "common";
  c.gih_wr = wr;
  c.games = games;
  return c;
}

// Ten ordinary cards around 55 % so the set has a mean and a spread, plus the cases.
SetData set_with(std::vector<CardInfo> extra) {
  std::vector<CardInfo> cards;
  // Win rates run from 0.53 to 0.575 in steps of 0.005, a mean of 0.5525.
  for (int i = 0; i < 10; ++i)
    cards.push_back(rated("Filler " + std::to_string(i), 0.53 + 0.005 * i, 20000));
  for (auto& c : extra) cards.push_back(std::move(c));
  return make_set("TST", std::move(cards));
}

TEST(SetData, FixtureHasEveryRarityAndColourPair) {
  const SetData& set = fixture_set();
  ASSERT_GE(set.cards.size(), 200u);
  for (const char* rarity : {"common", "uncommon", "rare", "mythic"})
    EXPECT_FALSE(cards_where([&](const CardInfo& c) { return c.rarity == rarity; }).empty())
        << rarity;
  // Starting b at a + 1 visits each of the ten pairs once, and the equality admits only cards of
  // exactly those two colours.
  for (int a = 0; a < 5; ++a)
    for (int b = a + 1; b < 5; ++b)
      EXPECT_FALSE(
          cards_where([&](const CardInfo& c) { return c.colours == (bit(a) | bit(b)); }).empty());
  EXPECT_GE(set.rated, MIN_RATED);
}

TEST(SetData, FewGamesDoNotOutrankAProvenCard) {
  // Lucky's 72 % rests on 35 games, so it is pulled much further towards the mean than Proven's 61
  // % over 25000.
  const SetData set = set_with({rated("Lucky", 0.72, 35), rated("Proven", 0.61, 25000),
                                rated("Unknown sample", 0.61, std::nullopt)});
  EXPECT_LT(set.find("Lucky")->value, set.find("Proven")->value);
  // Without a sample size the card is trusted, but less than one with a large sample.
  EXPECT_LT(set.find("Unknown sample")->value, set.find("Proven")->value);
  EXPECT_GT(set.find("Unknown sample")->value, set.find("Filler 9")->value);
  // Shrinking moves towards the mean, never past it.
  EXPECT_GT(set.find("Lucky")->value, 0);
}

TEST(SetData, FixtureRaresWithAHandfulOfGamesStayOutOfTheTop) {
  // The list is sorted best first, so the loop covers the top ten; the fixture needs at least ten
  // rated cards, and those ten need a game count.
  const auto best = cards_where([](const CardInfo& c) { return c.rated; });
  for (size_t i = 0; i < 10; ++i) EXPECT_GT(*best[i]->games, 100) << best[i]->name;
}

TEST(SetData, CardsWithoutDataAreValuedFromRarityAndType) {
  // Leaves win rate and games unset, so that only rarity, type and text can set the value.
  auto unrated = [](std::string name, std::string rarity, std::string type, std::string text) {
    CardInfo c;
    c.name = std::move(name);
    c.rarity = std::move(rarity);
    c.type_line = std::move(type);
    c.oracle_text = std::move(text);
    return c;
  };
  const SetData set =
      set_with({unrated("Mythic", "mythic", "Creature — Dragon", "Flying"),
                unrated("Common", "common", "Creature — Elf", ""),
                unrated("Bolt", "common", "Instant", "Bolt deals 3 damage to any target."),
                unrated("Forest", "common", "Basic Land — Forest", "")});
  EXPECT_GT(set.find("Mythic")->value, set.find("Common")->value);
  EXPECT_GT(set.find("Bolt")->value, set.find("Common")->value);
  EXPECT_LT(set.find("Forest")->value, -3);
  EXPECT_FALSE(set.find("Mythic")->rated);
}

TEST(SetData, TooFewRatedCardsValuesEveryCardByItsPrior) {
  // Two rated cards are too few to form a scale, so 70 % and 40 % are both ignored, and equal
  // rarity and type give equal priors.
  std::vector<CardInfo> cards = {rated("A", 0.70, 20000), rated("B", 0.40, 20000)};
  const SetData set = make_set("TST", std::move(cards));
  EXPECT_EQ(set.find("A")->value, set.find("B")->value);
}

TEST(SetData, LooksUpByFrontFaceAnyCase) {
  const SetData set = set_with({rated("Fire // Ice", 0.56, 9000)});
  // Asserted first, because two failed lookups would both be null and satisfy the next comparison.
  ASSERT_NE(set.find("FIRE"), nullptr);
  EXPECT_EQ(set.find("fire // ice"), set.find("Fire"));
  EXPECT_EQ(set.find("Nothing"), nullptr);
}

TEST(SetData, RowsWithWrongTypesCountAsMissing) {
  // Four rows yield two cards: the nameless row and the bare 7 are dropped, while Odd stays, with
  // its text win rate, negative count and avg_taken of 99 read as absent.
  Json rows = Json::parse(R"([
    {"name": "Good", "ever_drawn_win_rate": 0.6, "ever_drawn_game_count": 900, "avg_taken": 2.5,
     "colors": ["G"], "type_line": "Creature — Elf", "cmc": 2, "mana_cost": "{1}{G}"},
    {"name": "Odd", "ever_drawn_win_rate": "high", "ever_drawn_game_count": -4, "avg_taken": 99,
     "colors": "G", "cmc": "two"},
    {"ever_drawn_win_rate": 0.5}, 7])");
  const SetData set = set_from_rows("TST", rows);
  ASSERT_EQ(set.cards.size(), 2u);
  EXPECT_EQ(set.find("Good")->games, 900);
  EXPECT_EQ(set.find("Good")->colours, bit(4));
  EXPECT_FALSE(set.find("Odd")->gih_wr);
  EXPECT_FALSE(set.find("Odd")->games);
  EXPECT_FALSE(set.find("Odd")->ata);
  EXPECT_EQ(game_counts(rows).at("good"), 900);
}

TEST(SetData, ComesFromTheCatalogsCardsAndRatingsRows) {
  std::vector<Card> cards;
  for (int i = 0; i < 10; ++i) {
    Card c{.name = "Card " + std::to_string(i)};
    c.gih_wr = 0.53 + 0.005 * i;
    cards.push_back(c);
  }
  Card bolt{.name = "Bolt // Bolt Again"};
  bolt.mana_cost = "{R}";
  bolt.cmc = 1;
  bolt.colors = {"R"};
  bolt.type_line = "Instant";
  bolt.oracle_text = "Bolt deals 3 damage to any target.";
  bolt.rarity = "common";
  bolt.gih_wr = 0.62;
  bolt.ata = 2.1;
  bolt.alsa = 3.0;
  cards.push_back(bolt);
  const Json rows = Json::parse(R"([{"name": "Bolt // Bolt Again", "ever_drawn_game_count": 30}])");

  // The win rate comes from the catalog card; the ratings row, matched by name, adds the 30 games.
  const SetData set = set_from_cards("TST", cards, rows);
  const CardInfo* info = set.find("bolt");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->games, 30);
  EXPECT_EQ(info->colours, bit(3));
  EXPECT_TRUE(info->traits.removal);
  EXPECT_EQ(info->ata, 2.1);
  // Thirty games: the 62 % is mostly taken back towards the set's mean.
  EXPECT_LT(info->value, set_from_cards("TST", cards).find("bolt")->value);
}

}  // namespace
}  // namespace pellwyn::advice
