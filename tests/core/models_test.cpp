/*
 * Pins down how Card and the kind enums turn into text and back. The card tests build cards with
 * designated initializers, so fields left out show their defaults; the kind tests run each listed
 * text through its parser and then through to_text.
 */
#include "core/models.h"

#include <gtest/gtest.h>

using pellwyn::Card;

TEST(Card, NameOnlyCardHasNeutralDefaults) {
  Card c{.name = "Shock"};
  EXPECT_EQ(c.grade, "?");
  EXPECT_EQ(to_text(c.rating_source), "none");
  EXPECT_TRUE(c.colors.empty());
  EXPECT_TRUE(c.art_hashes.empty());
  EXPECT_FALSE(c.gih_wr.has_value());
  EXPECT_FALSE(c.arena_id.has_value());
}

TEST(Card, ColorKeyFollowsWubrgOrder) {
  // Letters come out in the order W, U, B, R, G, each once: R, U, R gives UR. The X in G, X, B is
  // no color and is dropped, and a card without colors gets C.
  struct Case {
    std::vector<std::string> colors;
    std::string key;
  } cases[] = {{{}, "C"}, {{"R", "U", "R"}, "UR"}, {{"G", "W"}, "WG"}, {{"G", "X", "B"}, "BG"}};
  for (const auto& c : cases) {
    Card card{.name = "x", .colors = c.colors};
    EXPECT_EQ(card.color_key(), c.key);
  }
}

TEST(Card, TypeLineChecksAreCaseSensitive) {
  Card land{.name = "x", .type_line = "Basic Land — Island"};
  // The word landfall has its first letters in lower case, so it must not make the sorcery a land.
  Card text{.name = "x", .type_line = "Sorcery — landfall"};
  Card creature{.name = "x", .type_line = "Artifact Creature — Golem"};
  EXPECT_TRUE(land.is_land());
  EXPECT_FALSE(text.is_land());
  EXPECT_TRUE(creature.is_creature());
  EXPECT_FALSE(land.is_creature());
}

TEST(Card, CopyRatingsLeavesOriginalUntouched) {
  Card original{.name = "x", .grade = "B"};
  Card copy = original.copy_ratings();
  copy.grade = "A+";
  EXPECT_EQ(original.grade, "B");
  EXPECT_EQ(copy.name, "x");
}

// The kinds keep the texts the program has always written: each text reads back as its kind and
// gives the same text again; any other text (a different case, an empty one) is no kind at all.
TEST(Kinds, TextsRoundTripAndOtherTextsAreNoKind) {
  using namespace pellwyn;
  auto round_trips = [](auto from_text, std::initializer_list<std::string_view> texts) {
    for (std::string_view text : texts) {
      const auto kind = from_text(text);
      // ASSERT leaves only this lambda, but it does so before an empty kind is dereferenced.
      ASSERT_TRUE(kind.has_value()) << text;
      EXPECT_EQ(to_text(*kind), text);
    }
  };
  round_trips(rating_source_from_text, {"none", "17lands", "demo"});
  round_trips(match_method_from_text, {"none", "phash", "fused", "deduced", "unsure"});
  round_trips(pack_source_from_text, {"none", "log", "vision", "fused", "demo"});
  EXPECT_EQ(to_text(RatingSource::SeventeenLands), "17lands");
  EXPECT_EQ(to_text(MatchMethod::Unsure), "unsure");
  EXPECT_EQ(to_text(PackSource::Fused), "fused");
  EXPECT_FALSE(rating_source_from_text("17Lands"));
  EXPECT_FALSE(match_method_from_text(""));
  EXPECT_FALSE(pack_source_from_text("screen"));
}
