/*
 * Builds decks with build_deck() from simulated and hand-made pools and checks them against rules
 * that hold for any pool, then against the choices expected for particular ones. drafted_pool and
 * random_pool supply the varied pools, and check_deck applies the general rules to each. The later
 * tests fix the pool's make-up to see which colours are chosen and when a splash is allowed. The
 * last one sends a deck through JSON into draft::plan_deck, so both ends must agree on the format.
 */
#include "advice/deck.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <random>

#include "draft/deck_plan.h"
#include "fixture_set.h"

namespace pellwyn::advice {
namespace {

using testing::booster;
using testing::cards_where;
using testing::fixture_set;
using testing::names_of;

// Three packs of picks: the best card at first, then the best card of the two colours the pool
// is deepest in, as a drafter who settles does.
std::vector<std::string> drafted_pool(std::mt19937& rng, int cards) {
  std::vector<const CardInfo*> pool;
  while (static_cast<int>(pool.size()) < cards) {
    auto pack = booster(rng);
    // The weights are worked out afresh for each pick. A card adds its value plus one, never less
    // than zero, to each of its colours: -0.4 adds 0.6, and -1.5 adds nothing.
    std::array<double, 5> weight{};
    for (auto* c : pool)
      for (int i = 0; i < 5; ++i)
        if (c->colours & bit(i)) weight[static_cast<size_t>(i)] += std::max(0.0, c->value + 1);
    std::array<int, 5> order{0, 1, 2, 3, 4};
    std::sort(order.begin(), order.end(), [&](int a, int b) { return weight[a] > weight[b]; });
    // Until six cards are in the pool the mask holds all five colours, so the early picks go by
    // value alone.
    const Colours main =
        pool.size() < 6 ? Colours{0x1f} : static_cast<Colours>(bit(order[0]) | bit(order[1]));
    const CardInfo* take = nullptr;
    for (auto* c : pack)
      if (inside(c->colours, main) && (!take || c->value > take->value)) take = c;
    // If no card fits the two colours the first one is taken, so the pool grows by one each round
    // and the loop ends.
    pool.push_back(take ? take : pack.front());
  }
  return names_of(pool);
}

// Takes boosters whole, with no regard to colour or value, and cuts the last one off at the
// requested size.
std::vector<std::string> random_pool(std::mt19937& rng, int cards) {
  std::vector<std::string> pool;
  while (static_cast<int>(pool.size()) < cards)
    for (auto* c : booster(rng))
      if (static_cast<int>(pool.size()) < cards) pool.push_back(c->name);
  return pool;
}

// Whatever the pool: 40 cards, all from the pool but the basics, at most two main colours and
// a splash of one, and basics in proportion to the spells' coloured symbols.
void check_deck(const std::vector<std::string>& pool, const std::string& label) {
  SCOPED_TRACE(label);
  const SetData& set = fixture_set();
  DeckRequest request;
  request.pool = pool;
  const Deck deck = build_deck(request, set);
  EXPECT_EQ(deck.size(), DECK_SIZE);
  EXPECT_LE(colour_count(deck.colours), 2);
  EXPECT_LE(colour_count(deck.splash), 1);
  EXPECT_EQ(deck.colours & deck.splash, 0);

  std::map<std::string, int> left;
  // Counts the copies of each name, so that a deck cannot use a card more often than the pool
  // holds it. A name not in the pool reads as zero and fails the check.
  for (const auto& name : pool) ++left[name];
  std::array<double, 5> pips{};
  int lands = 0, spells = 0;
  for (const DeckCard& c : deck.cards) {
    EXPECT_LE(c.count, left[c.name]) << c.name << " is not in the pool that often";
    const CardInfo* card = set.find(c.name);
    // A failed ASSERT leaves only check_deck; the calling test goes on to its next pool.
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(inside(card->colours, deck.colours | deck.splash)) << c.name;
    (card->traits.land ? lands : spells) += c.count;
    for (size_t i = 0; i < 5; ++i) pips[i] += card->traits.pips[i] * c.count;
  }
  for (int b : deck.basics) lands += b;
  EXPECT_LE(spells, SPELLS);
  // The land count is fixed only when the spell slots are full. A pool short of spells still has
  // to reach DECK_SIZE, so its deck holds more lands.
  if (spells == SPELLS) {
    EXPECT_EQ(lands, LANDS);
  }
  // The proportion below is checked only for decks without a splash.
  if (deck.splash) return;
  int basics = 0;
  double total = 0;
  for (size_t i = 0; i < 5; ++i) {
    basics += deck.basics[i];
    total += pips[i];
  }
  for (size_t i = 0; i < 5; ++i) {
    // Without coloured symbols, as in a deck of nothing but lands, the share would be 0/0.
    if (total == 0) break;
    // For example, 16 basics with 18 white and 14 black symbols should split into 16 * 18 / 32 = 9
    // and 7, each give or take one.
    EXPECT_NEAR(deck.basics[i], basics * pips[i] / total, 1.0) << LETTERS[i];
  }
}

TEST(Deck, AlwaysFortyCardsInAtMostTwoColoursWithLandsByPips) {
  // One generator runs through all the rounds, so adding or removing a pool changes those that
  // follow.
  std::mt19937 rng(7);
  for (int round = 0; round < 25; ++round) {
    check_deck(drafted_pool(rng, 42), "drafted " + std::to_string(round));
    check_deck(random_pool(rng, 45), "random " + std::to_string(round));
    check_deck(random_pool(rng, 84), "sealed " + std::to_string(round));
  }
  check_deck(random_pool(rng, 20), "smallest pool");
  const auto green = cards_where([](const CardInfo& c) { return c.colours == bit(4); });
  check_deck(names_of({green.begin(), green.begin() + 25}), "one colour");
  check_deck({"Plains", "Island", "Plains"}, "basic lands only");
  // check_deck requires the set to know each card listed in the deck, so these names must be left
  // out and the deck filled up with basics.
  check_deck({"Unknown 1", "Unknown 2"}, "cards the set lacks");
}

TEST(Deck, PicksTheColoursWithTheBestCards) {
  const auto wb = cards_where([](const CardInfo& c) {
    return c.colours && !c.traits.land && inside(c.colours, bit(0) | bit(2)) && c.value > -0.8;
  });
  const auto red =
      cards_where([](const CardInfo& c) { return c.colours == bit(3) && c.value < -0.8; });
  std::vector<std::string> pool = names_of({wb.begin(), wb.begin() + 26});
  // Up to ten weak red cards go in as a distraction that must not win a colour.
  for (size_t i = 0; i < 10 && i < red.size(); ++i) pool.push_back(red[i]->name);
  DeckRequest request;
  request.pool = pool;
  const Deck deck = build_deck(request, fixture_set());
  EXPECT_EQ(deck.colours, bit(0) | bit(2));
  EXPECT_EQ(deck.splash, 0);
  // The 23 best of the 26 made it, bar the curve's and the creatures' say.
  int best_in = 0;
  // Counts how many of the first 15 cards of the list made the deck; one may be missing.
  for (size_t i = 0; i < 15; ++i)
    for (const DeckCard& c : deck.cards) best_in += c.name == wb[i]->name;
  EXPECT_GE(best_in, 14);
}

TEST(Deck, SplashesAStrongCardOnlyWithFixing) {
  const auto wb = cards_where([](const CardInfo& c) {
    return c.colours && !c.traits.land && inside(c.colours, bit(0) | bit(2)) && c.value > -0.8;
  });
  // A splash candidate is red alone, strong, and asks for at most one red symbol.
  const auto bombs = cards_where([](const CardInfo& c) {
    return c.colours == bit(3) && c.value >= 1.2 && c.traits.pips[3] <= 1;
  });
  const auto duals = cards_where([](const CardInfo& c) {
    return c.traits.land && (c.traits.produces & bit(3)) && (c.traits.produces & (bit(0) | bit(2)));
  });
  ASSERT_FALSE(bombs.empty());
  ASSERT_FALSE(duals.empty());
  DeckRequest request;
  // Skips the first four cards and takes the next 26, so the fixture needs at least 30 matches.
  request.pool = names_of({wb.begin() + 4, wb.begin() + 30});
  request.pool.push_back(bombs.front()->name);

  const Deck without = build_deck(request, fixture_set());
  EXPECT_EQ(without.splash, 0);
  for (const DeckCard& c : without.cards) EXPECT_NE(c.name, bombs.front()->name);

  // This land is the only change between the two builds, so the splash can be put down to it.
  request.pool.push_back(duals.front()->name);
  const Deck with = build_deck(request, fixture_set());
  EXPECT_EQ(with.splash, bit(3));
  EXPECT_EQ(with.size(), DECK_SIZE);
  EXPECT_GE(with.basics[3], 1);
  EXPECT_NE(with.reasoning.find("Splash red for " + bombs.front()->name), std::string::npos)
      << with.reasoning;
}

TEST(Deck, ReadsBackThroughTheDeckWindowsPlan) {
  std::mt19937 rng(31);
  DeckRequest request;
  request.pool = drafted_pool(rng, 42);
  const Deck deck = build_deck(request, fixture_set());
  const auto plan = draft::plan_deck(parse_json(to_json(deck).dump()).value(), request.pool,
                                     [](const std::string& name) {
                                       // Cards the set does not know get an empty mana cost.
                                       const CardInfo* c = fixture_set().find(name);
                                       return c ? c->mana_cost : std::string();
                                     });
  EXPECT_EQ(plan.title, letters(deck.colours) + " deck");
  EXPECT_NE(plan.subtitle.find("40 cards"), std::string::npos) << plan.subtitle;
  EXPECT_EQ(plan.reasoning, deck.reasoning);
  int basic_rows = 0;
  for (const auto& row : plan.deck_rows) basic_rows += row.style == draft::RowStyle::Land;
  int colours_with_basics = 0;
  for (int b : deck.basics) colours_with_basics += b > 0;
  // Basics take one row per colour, not one per copy: 9 Plains and 8 Swamps make two rows.
  EXPECT_EQ(basic_rows, colours_with_basics);
  // What the deck leaves out is the rest of the pool.
  int cut = 0;
  // Only `deck.cards` is subtracted, since the added basics do not come from the pool: 42 cards
  // with 23 used leave 19 to cut.
  for (const DeckCard& c : deck.cards) cut -= c.count;
  cut += static_cast<int>(request.pool.size());
  if (cut > 0) {
    EXPECT_NE(plan.subtitle.find(std::to_string(cut) + " to cut"), std::string::npos);
  }
}

}  // namespace
}  // namespace pellwyn::advice
