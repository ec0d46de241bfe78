/*
 * Gives hand-built JSON to the parsers for the lane, table and pool parts of an advice answer and
 * checks the plain structs they return. The first test mixes proper values with numbers where text
 * belongs and single values where lists belong. The second passes wrong shapes, which must give
 * empty reads instead of exceptions.
 */
#include "draft/advice.h"

#include <gtest/gtest.h>

namespace pellwyn::draft {
namespace {

TEST(AdviceParsing, ReadsTheLaneTableAndPool) {
  // A bare string becomes a list of one, as "contested" shows. Lists lose empty strings and turn
  // numbers into text, so "cut" ends as R and 7.
  const LaneRead lane = parse_lane({{"commitment", "Leaning"},
                                    {"colors", {"W", "U"}},
                                    {"contested", "B"},
                                    {"cut", {"R", "", 7}},
                                    {"hole", "Two-drops"},
                                    {"watch", 2.5}});
  EXPECT_EQ(lane.commitment, "Leaning");
  EXPECT_EQ(lane.colors, "WU");
  EXPECT_EQ(lane.contested, std::vector<std::string>{"B"});
  EXPECT_EQ(lane.cut, (std::vector<std::string>{"R", "7"}));
  EXPECT_EQ(lane.hole, "Two-drops");
  EXPECT_EQ(lane.watch, "2.5");

  // A whole number written as 10.0 is accepted for wheelsAt, and "cuts" is trimmed at both ends.
  const TableRead table = parse_table({{"pack", 2},
                                       {"from", "LEFT"},
                                       {"wheelsAt", 10.0},
                                       {"bots", true},
                                       {"cuts", "  P1 cuts: red \n"},
                                       {"colours",
                                        {{{"colour", "W"},
                                          {"score", 8.4},
                                          {"tier", "wide"},
                                          {"late", {"A", "B", "C"}},
                                          {"wheeled", "D"}},
                                         "not an entry",
                                         {{"score", "high"}}}}});
  EXPECT_EQ(table.pack, "2");
  EXPECT_EQ(table.from, "LEFT");
  EXPECT_EQ(table.wheels_at, 10);
  EXPECT_TRUE(table.bots);
  EXPECT_EQ(table.cuts, "P1 cuts: red");
  // Of three entries only the plain string is dropped. The one without a colour stays, with an
  // empty name, and its score "high" reads as 0.
  ASSERT_EQ(table.colours.size(), 2u);
  EXPECT_EQ(table.colours[0].late.size(), 3u);
  EXPECT_EQ(table.colours[0].wheeled, std::vector<std::string>{"D"});
  EXPECT_EQ(table.colours[1].colour, "");
  EXPECT_EQ(table.colours[1].score, 0.0);

  // In these braces a list made up of pairs that start with a string becomes a JSON object, so
  // "curve" is an object while "shortOn" is an array.
  const PoolRead pool = parse_pool_read({{"playables", 12},
                                         {"target", "23"},
                                         {"curve", {{"1", 1}, {"6+", 2}}},
                                         {"shortOn", {"removal", nullptr}}});
  EXPECT_TRUE(pool.present);
  EXPECT_EQ(pool.playables, 12.0);
  EXPECT_FALSE(pool.target.has_value());  // only numbers count
  // Index 0 holds mana value 1 and index 5 holds "6+". A key that is absent leaves its place
  // empty, which differs from a count of zero.
  EXPECT_EQ(pool.curve[0], 1.0);
  EXPECT_FALSE(pool.curve[1].has_value());
  EXPECT_EQ(pool.curve[5], 2.0);
  EXPECT_EQ(pool.short_on, std::vector<std::string>{"removal"});
}

TEST(AdviceParsing, WrongShapesGiveEmptyReads) {
  // Even an empty object counts as no pool read, so present stays false for each of these.
  for (const Json& bad : {Json(), Json(3), Json("x"), Json::array({1, 2}), Json::object()}) {
    EXPECT_TRUE(parse_lane(bad).commitment.empty());
    const TableRead table = parse_table(bad);
    EXPECT_TRUE(table.colours.empty());
    EXPECT_FALSE(table.wheels_at.has_value());
    EXPECT_FALSE(table.bots);
    EXPECT_FALSE(parse_pool_read(bad).present);
  }
  // A wheel pick must be a whole, non-zero number.
  for (const Json& wheel : {Json(3.5), Json(0), Json("10"), Json(true)}) {
    // The text "10" is refused although the number 10.0 passes, and true does not count as 1.
    EXPECT_FALSE(parse_table({{"wheelsAt", wheel}}).wheels_at.has_value()) << wheel.dump();
  }
}

}  // namespace
}  // namespace pellwyn::draft
