/*
 * Pins the text scorers to known numbers and checks how they treat long or malformed input. Two
 * parameterized suites feed tables of string pairs to the scorers, one for the combined score and
 * one for the measures taken singly. The remaining tests compare scores of long texts with scores
 * of their beginnings, and check the UTF-8 decoding that turns bytes into code points.
 */
#include "vision/fuzzy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pellwyn::vision {
namespace {

struct Scored {
  std::string name, s1, s2;
  double expected;
};

class WeightedRatio : public testing::TestWithParam<Scored> {};

TEST_P(WeightedRatio, MatchesPublishedScore) {
  const Scored& c = GetParam();
  EXPECT_NEAR(weighted_ratio(c.s1, c.s2), c.expected, 1e-9);
  // The swapped call requires the score to be symmetric, so neither argument may be treated as the
  // needle by position.
  EXPECT_NEAR(weighted_ratio(c.s2, c.s1), c.expected, 1e-9);
}

// Some rows follow 200 * common / (length1 + length2), with common characters taken in order.
// Transposition shares 8 of 9, so 1600 / 18 = 88.89. CodePointsNotBytes shares 9 of 10 and 11, so
// 1800 / 21 = 85.71, where counting bytes would give 1800 / 22 = 81.82.
// LengthRatioEightIsStillClose compares 40 characters with 5, a ratio of exactly 8. The lambda
// turns each name into a test name, so names must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Published, WeightedRatio,
    testing::Values(
        Scored{"ExtraWordsAndPunctuation", "this is a test", "this is a new test!!!", 85.5},
        Scored{"Transposition", "apple pie", "appel pie", 88.88888888888889},
        Scored{"CaseCounts", "Lightning Bolt", "lightning bolt", 85.71428571428572},
        Scored{"Misread", "Lightning Bo1t", "Lightning Bolt", 92.85714285714286},
        Scored{"TrailingManaCost", "Serra Angel", "Serra Angel 3WW", 95.0},
        Scored{"Substring", "Grizzly Bears", "Bears", 90.0},
        Scored{"SplitWord", "Counterspell", "Counter spell", 96.0},
        Scored{"SwappedWords", "Doom Blade", "Blade Doom", 95.0},
        Scored{"Truncated", "Swords to Plowshares", "Swords to Plow", 82.35294117647058},
        Scored{"NoiseAround", "wa Shivan Dragon Sy", "Shivan Dragon", 95.0},
        Scored{"PunctuationCounts", "Wall of Wood", "Wall of Wood, the", 82.75862068965517},
        Scored{"DroppedComma", "Jace, the Mind Sculptor", "Jace the Mind Sculptor",
               97.77777777777777},
        Scored{"CodePointsNotBytes", "Æther Vial", "Aether Vial", 85.71428571428572},
        Scored{"DigitForLetter", "Divination", "Divinati0n fx", 78.26086956521739},
        Scored{"Prefix", "Shivan", "Shivan Dragon", 90.0},
        Scored{"LengthRatioEightIsStillClose", "Giant", "Giant Growth of the Ancient Forest Kings",
               90.0},
        Scored{"EmptyScoresZero", "abc", "", 0.0}, Scored{"BothEmptyScoreZero", "", "", 0.0}),
    [](const auto& info) { return info.param.name; });

using Scorer = std::function<double(std::string_view, std::string_view)>;

// Carries the function under test beside its inputs, so one test body serves different measures.
struct Component {
  std::string name;
  Scorer scorer;
  std::string s1, s2;
  double expected;
};

class ComponentScore : public testing::TestWithParam<Component> {};

TEST_P(ComponentScore, MatchesExpected) {
  const Component& c = GetParam();
  EXPECT_NEAR(c.scorer(c.s1, c.s2), c.expected, 1e-9);
}

// PartialWindowAtStart pairs abcd with the short window cd for 200 * 2 / 6 = 66.67; the full
// window cdxx would give 200 * 2 / 8 = 50.
INSTANTIATE_TEST_SUITE_P(
    Measures, ComponentScore,
    testing::Values(
        Component{"RatioCountsOneInsertion", ratio, "this is a test", "this is a test!",
                  96.55172413793103},
        Component{"PartialFindsWholeNeedle", partial_ratio, "this is a test", "this is a test!",
                  100},
        // Only the window cut short at an end holds the best match.
        Component{"PartialWindowAtStart", partial_ratio, "abcd", "cdxxxxxxx", 100.0 * 2 / 3},
        Component{"PartialWindowAtEnd", partial_ratio, "abcd", "xxxxxxxab", 100.0 * 2 / 3},
        Component{"TokenSortIgnoresOrder", token_sort_ratio, "fuzzy wuzzy was a bear",
                  "wuzzy fuzzy was a bear", 100},
        Component{"TokenSetIgnoresRepeats", token_set_ratio, "fuzzy was a bear",
                  "fuzzy fuzzy was a bear", 100},
        Component{"TokenSetComparesRemainders", token_set_ratio, "Wall of Wood",
                  "Wall of Wood, the", 100.0 * (1 - 5.0 / 29)},
        Component{"TokenSetWithoutTokensIsZero", token_set_ratio, "   ", "abc", 0},
        Component{"PartialTokenSharedWord", partial_token_ratio, "fuzzy was a bear",
                  "wuzzy fuzzy was a bear", 100}),
    [](const auto& info) { return info.param.name; });

// Scoring whole texts this long would take minutes; only their first MAX_SCORED_LENGTH code
// points are scored, so a long reading answers like its beginning.
TEST(LongTexts, AreScoredOnTheirBeginning) {
  std::string noise;
  // The numbers are scrambled but repeatable, starting Xq0 Xq919 Xq838, and the text is ASCII, so
  // bytes and code points count alike below.
  for (int i = 0; noise.size() < 3200; ++i) noise += "Xq" + std::to_string(i * 7919 % 1000) + ' ';
  const std::string reading = "Shivan Dragon " + noise.substr(0, 1986);  // 2,000 characters
  const std::string head = reading.substr(0, MAX_SCORED_LENGTH);
  EXPECT_DOUBLE_EQ(weighted_ratio(reading, noise), weighted_ratio(head, noise.substr(0, 128)));
  // The texts differ only beyond the cap, so they must score as identical.
  EXPECT_DOUBLE_EQ(weighted_ratio(noise, noise + "tail"), 100.0);
  EXPECT_DOUBLE_EQ(partial_ratio(reading, "Shivan Dragon"), 100.0);
  // Input that is already decoded must be capped in the same way as UTF-8 input.
  EXPECT_DOUBLE_EQ(weighted_ratio(to_code_points(reading), U"Shivan Dragon"),
                   weighted_ratio(head, "Shivan Dragon"));
  // The cap counts code points, not bytes: 200 two-byte letters score as their first 128.
  std::string accents;
  for (int i = 0; i < 200; ++i) accents += "\u00c6";
  // The substring takes 256 bytes, which is 128 letters. Without the cap, 200 letters against 128
  // would score 200 * 128 / 328 = 78.05.
  EXPECT_DOUBLE_EQ(ratio(accents, accents.substr(0, 2 * MAX_SCORED_LENGTH)), 100.0);
}

TEST(CodePoints, MalformedUtf8BecomesReplacementCharacters) {
  // The literal is split because \xffb would be read as a single hex escape.
  EXPECT_EQ(to_code_points("a\xff"
                           "b"),
            U"a\uFFFDb");
  EXPECT_EQ(to_code_points("\xc3"), U"\uFFFD");            // cut short at the end
  EXPECT_EQ(to_code_points("\xc3(x"), U"\uFFFD(x");        // bad continuation is kept
  EXPECT_EQ(to_code_points("\xc0\xaf"), U"\uFFFD\uFFFD");  // overlong form
  // Valid sequences of two, three and four bytes each decode to one code point.
  EXPECT_EQ(to_code_points("Æ€𝄞"), U"Æ€𝄞");
  EXPECT_GE(weighted_ratio("\xff\xfe", "Shivan"), 0.0);
}

}  // namespace
}  // namespace pellwyn::vision
