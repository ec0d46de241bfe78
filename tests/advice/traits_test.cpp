/*
 * Checks which roles and mana figures traits_of reads from a card's cost, mana value, type line
 * and rules text. A table of cards covers removal, trick, fixing and creature in one parameterized
 * test, and a separate test covers pips and mana value.
 */
#include "advice/traits.h"

#include <gtest/gtest.h>

namespace pellwyn::advice {
namespace {

struct TraitCase {
  const char* label;
  const char* cost;
  const char* type;
  const char* text;
  bool removal, trick, fixing, creature;
};

class Roles : public ::testing::TestWithParam<TraitCase> {};

TEST_P(Roles, ReadFromTypeAndRulesText) {
  const TraitCase& c = GetParam();
  const Traits t = traits_of(c.cost, 0, c.type, c.text);
  EXPECT_EQ(t.removal, c.removal);
  EXPECT_EQ(t.trick, c.trick);
  EXPECT_EQ(t.fixing, c.fixing);
  EXPECT_EQ(t.creature, c.creature);
}

// Giant and SorceryPump share one text, so only the instant type makes a trick. Dual counts as
// fixing for its two colours, while a land adding only {C} does not. Roles can overlap: Fighter is
// both removal and a creature.
INSTANTIATE_TEST_SUITE_P(
    Cards, Roles,
    ::testing::Values(
        TraitCase{"Murder", "{1}{B}{B}", "Instant", "Destroy target creature.", true, false, false,
                  false},
        TraitCase{"Shock", "{R}", "Instant", "Shock deals 2 damage to any target.", true, false,
                  false, false},
        TraitCase{"Pacifism", "{1}{W}", "Enchantment — Aura",
                  "Enchant creature\nEnchanted creature can't attack or block.", true, false, false,
                  false},
        TraitCase{"Giant", "{G}", "Instant", "Target creature gets +3/+3 until end of turn.", false,
                  true, false, false},
        TraitCase{"SorceryPump", "{G}", "Sorcery", "Target creature gets +3/+3 until end of turn.",
                  false, false, false, false},
        TraitCase{"Dual", "", "Land", "{T}: Add {W} or {U}.", false, false, true, false},
        TraitCase{"Mono land", "", "Land", "{T}: Add {C}.", false, false, false, false},
        TraitCase{"Ramp", "{1}{G}", "Sorcery", "Search your library for a basic land card.", false,
                  false, true, false},
        TraitCase{"Bear", "{1}{G}", "Creature — Bear", "", false, false, false, true},
        TraitCase{"Fighter", "{2}{G}", "Creature — Beast",
                  "When this creature enters, it fights target creature you don't control.", true,
                  false, false, true}),
    [](const auto& info) {
      std::string name = info.param.label;
      // Test names allow only letters, digits and underscores, so "Mono land" becomes "Mono_land".
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

TEST(Traits, PipsCountHybridHalfAndGenericNot) {
  // White is 1 + 1 + 0.5 from {W/U} = 2.5; {W/U} also gives blue 0.5, {B/P} gives black 0.5, and
  // {2} adds no pips.
  const Traits t = traits_of("{2}{W}{W}{W/U}{B/P}", 6, "Creature — Knight", "");
  EXPECT_FLOAT_EQ(t.pips[0], 2.5f);
  EXPECT_FLOAT_EQ(t.pips[1], 0.5f);
  EXPECT_FLOAT_EQ(t.pips[2], 0.5f);
  EXPECT_EQ(t.cost_colours, bit(0) | bit(1) | bit(2));
  EXPECT_EQ(t.mana_value, 6);
  EXPECT_EQ(traits_of("{3}{R}", 0, "Sorcery", "").mana_value, 4);  // no cmc given: from the cost
}

}  // namespace
}  // namespace pellwyn::advice
