/*
 * Covers the grading of win rates, the waiting time after a release and the fetching of ratings.
 * Grading tests build rows, let assign_grades write a "grade" into them in place and read the
 * grades back as a list. Fetch tests store bodies in a fake server, so one call runs through the
 * choice of path, the parsing and the grading. Unusable win rates either leave a row ungraded or
 * throw, and the tests fix which is which.
 */
#include "data/seventeenlands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/fake_services.h"

namespace pellwyn::data {
namespace {

using test::Canned;
using test::FakeServices;

// Rows named r0, r1, ... with the given win rates (nullopt: the key is null).
Json rows_with(const std::vector<std::optional<double>>& rates) {
  Json rows = Json::array();
  for (std::size_t i = 0; i < rates.size(); ++i) {
    // The key is present but null by default; a test that needs it absent erases it.
    Json row = {{"name", "r" + std::to_string(i)}, {"ever_drawn_win_rate", nullptr}};
    if (rates[i]) row["ever_drawn_win_rate"] = *rates[i];
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> grades_of(const Json& rows) {
  std::vector<std::string> out;
  // An element that is no object gives an empty string, so the positions still line up with the
  // rows.
  for (const auto& row : rows) out.push_back(row.is_object() ? row.value("grade", "") : "");
  return out;
}

TEST(Ratings, ZGradeBands) {
  // A limit belongs to the better grade: 0.17 is B- and 0.1699 is C+, while -2.5 is still D- and
  // -2.5001 is F.
  const struct {
    double z;
    const char* grade;
  } cases[] = {{0.17, "B-"},  {0.1699, "C+"}, {-0.17, "C+"},  {-0.1701, "C"}, {2.5, "A+"},
               {2.4999, "A"}, {-2.5, "D-"},   {-2.5001, "F"}, {9, "A+"},      {0, "C+"}};
  for (const auto& c : cases) EXPECT_EQ(z_grade(c.z), c.grade) << c.z;
}

TEST(Ratings, GradesNeedEightRatedRows) {
  // Nine rows, but only seven with a rate, which is one short of the minimum.
  Json seven = rows_with({0.5, 0.52, 0.54, 0.56, 0.58, 0.6, 0.62, std::nullopt, std::nullopt});
  assign_grades(seven);
  for (const auto& g : grades_of(seven)) EXPECT_EQ(g, "?");

  // Equal rates leave no spread to divide by. They get the grade of z = 0, and the row without a
  // rate stays "?".
  Json same = rows_with({0.55, 0.55, 0.55, 0.55, 0.55, 0.55, 0.55, 0.55, std::nullopt});
  assign_grades(same);
  EXPECT_EQ(grades_of(same),
            (std::vector<std::string>{"C+", "C+", "C+", "C+", "C+", "C+", "C+", "C+", "?"}));
}

TEST(Ratings, GradesStandardiseWithinTheSet) {
  // Mean 0.5, population spread sqrt(0.002): the outer rows sit at z = -2.24 and +2.24.
  Json rows = rows_with({0.4, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.6, std::nullopt, 0.5});
  rows[11].erase("ever_drawn_win_rate");  // neither a missing nor a null rate moves the mean
  rows[11]["avg_seen"] = 2.0;
  // An element that is no object must come through unchanged and must not stop the others from
  // being graded.
  rows.push_back("not a row");
  assign_grades(rows);
  EXPECT_EQ(grades_of(rows), (std::vector<std::string>{"D-", "C+", "C+", "C+", "C+", "C+", "C+",
                                                       "C+", "C+", "A", "?", "?", ""}));
  EXPECT_EQ(rows[12], "not a row");

  Json bad = rows_with({0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5});
  // Text that cannot be read as a number throws and names the row by index and name, unlike
  // "1e300" in the next test, which reads as a number but lies out of range.
  bad[3]["ever_drawn_win_rate"] = "n/a";
  try {
    assign_grades(bad);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), R"(row 3 ("r3"): the win rate "n/a" is not a number)");
  }
}

// One absurd win rate among sane ones: that row is ungraded and the others grade as if it were
// not there (rather than all "F", or all "C+").
TEST(Ratings, AbsurdWinRatesCountAsAbsent) {
  const std::vector<std::optional<double>> sane = {0.50, 0.51, 0.52, 0.53, 0.54,
                                                   0.55, 0.56, 0.57, 0.58};
  Json expected = rows_with(sane);
  assign_grades(expected);
  const double inf = std::numeric_limits<double>::infinity();
  // These are the values outside 0 to 1, infinite or not a number. Squaring 1e300 overflows a
  // double, so one such row let into the spread would spoil the grade of every other row.
  for (const Json& absurd : {Json(1e308), Json(1e300), Json(-0.2), Json(1.01), Json("1e300"),
                             Json(inf), Json(-inf), Json(std::nan(""))}) {
    Json rows = rows_with(sane);
    rows.push_back({{"name", "odd"}, {"ever_drawn_win_rate", absurd}});
    assign_grades(rows);
    EXPECT_EQ(rows.back()["grade"], "?") << absurd;
    // With the odd row gone, the nine sane rows must carry exactly the grades they get on their
    // own.
    rows.erase(rows.size() - 1);
    EXPECT_EQ(grades_of(rows), grades_of(expected)) << absurd;
  }
}

// Adding "grade" to a row must not copy the row's other values: a hostile answer can nest one
// far deeper than the stack can recurse.
TEST(Ratings, DeeplyNestedValueInARowIsNeverCopied) {
  // Built from the inside out, each level moved into the next, because copying would recurse once
  // per level.
  Json deep = Json::array();
  for (int i = 0; i < 100000; ++i) {
    Json outer = Json::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  Json rows = rows_with({0.5, 0.51, 0.52, 0.53, 0.54, 0.55, 0.56, 0.57});
  rows[2]["extra"] = std::move(deep);
  rows[2]["note"] = "fills the row's room, so that one more key moves it";
  assign_grades(rows);
  // The mean is 0.535 and the population spread about 0.0229, so the outer rows sit at z = -1.53
  // and +1.53.
  EXPECT_EQ(grades_of(rows),
            (std::vector<std::string>{"D", "D+", "C-", "C", "B-", "B", "B+", "A-"}));
  EXPECT_TRUE(rows[2]["extra"].is_array());
}

TEST(Ratings, Embargo) {
  using namespace std::chrono;
  // Builds a UTC moment in August 2026; at(13, 0, 0) is the midnight on which the 13th begins,
  // exactly 12 days after the 1st began.
  const auto at = [](int d, int h, int m) {
    return sys_days(year(2026) / August / d) + hours(h) + minutes(m);
  };
  // Offsets are applied before counting: 02:00 at +02:00 is midnight UTC, so 12 days are full,
  // while half a second past midnight at -01:00 is just after 01:00 UTC and falls about an hour
  // short. A date that is absent, unreadable or not in the calendar means no embargo.
  const struct {
    std::optional<std::string_view> released;
    system_clock::time_point now;
    bool embargoed;
  } cases[] = {
      {"2026-08-01T00:00:00Z", at(12, 23, 59), true},  // 11 whole days
      {"2026-08-01T00:00:00Z", at(13, 0, 0), false},   // 12 days
      {"2026-08-01", at(13, 0, 0), false},             // no zone: UTC
      {"2026-08-01T02:00:00+02:00", at(13, 0, 0), false},
      {"2026-08-01T00:00:00.5-01:00", at(13, 0, 0), true},
      {"2026-09-01T00:00:00Z", at(13, 0, 0), true},  // in the future
      {"first of August", at(13, 0, 0), false},
      {"2026-02-30", at(13, 0, 0), false},
      {"", at(13, 0, 0), false},
      {std::nullopt, at(13, 0, 0), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(embargoed(c.released, c.now), c.embargoed) << c.released.value_or("(absent)");
  EXPECT_FALSE(embargoed("2000-01-01"));
}

class RatingsFetch : public ::testing::Test {
 protected:
  FakeServices fake;
  Json fetch(const char* set = "abc") {
    return fetch_ratings(set, "PremierDraft", nullptr, fake.base());
  }
  static Canned rows(const Json& body) { return {200, body.dump()}; }
};

TEST_F(RatingsFetch, UsesThePrimaryPathAndGrades) {
  // The fake's keys hold the set in upper case, though fetch passes "abc": the set code is raised
  // before the request.
  fake.ratings["ABC|PremierDraft|primary"] =
      rows(Json{{"data", rows_with({0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.6})}});
  const Json got = fetch();
  ASSERT_EQ(got.size(), 8u);
  // The mean is 0.5125 and the spread about 0.0331, so 0.6 lies at z = 2.65, above the 2.5 needed
  // for A+.
  EXPECT_EQ(got[7]["grade"], "A+");
  EXPECT_EQ(fake.target_list(),
            (std::vector<std::string>{"/card_ratings/data?expansion=ABC&event_type=PremierDraft"}));
  EXPECT_TRUE(fetch("").empty());
  // The empty set code returned no rows without a request.
  EXPECT_EQ(fake.target_list().size(), 1u);
}

TEST_F(RatingsFetch, FallsBackToTheAllTimePath) {
  // Nothing is stored for the primary path, so the second one is asked. Its rows sit under
  // "cards", and a single row is too few for a grade.
  fake.ratings["ABC|PremierDraft|fallback"] = rows(Json{{"cards", rows_with({0.5})}});
  const Json got = fetch();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]["grade"], "?");
  EXPECT_EQ(fake.target_list().back(),
            "/api/card_data?expansion=ABC&event_type=PremierDraft&time_period=ALL_TIME");

  // With no path left to try, the status of the second one reaches the caller.
  fake.ratings["ABC|PremierDraft|fallback"] = {500, "oops"};
  try {
    fetch();
    FAIL();
  } catch (const net::HttpError& e) {
    EXPECT_STREQ(e.what(), "HTTP 500");
  }
}

TEST_F(RatingsFetch, BodiesOfTheWrongShape) {
  // A null "data" gives way to "cards", and a bare array is taken as the rows, elements that are
  // no objects included. Other JSON shapes give no rows, while a body that is not JSON, a win rate
  // that is no number and nesting 600 deep throw.
  const struct {
    Canned answer;
    std::size_t rows;  // SIZE_MAX: throws
  } cases[] = {
      {{200, R"({"data": null, "cards": [{"name": "a"}]})"}, 1},
      {{200, R"([{"name": "a"}, null, 3])"}, 3},
      {{200, R"({"data": {"name": "a"}})"}, 0},
      {{200, R"({"other": []})"}, 0},
      {{200, R"("text")"}, 0},
      {{200, R"(null)"}, 0},
      {{200, "<!DOCTYPE html><html>maintenance</html>", "text/html"}, SIZE_MAX},
      {{200, R"([{"name": "a", "ever_drawn_win_rate": "abc"}])"}, SIZE_MAX},
      {{200, "[{\"name\": " + std::string(600, '[') + std::string(600, ']') + "}]"}, SIZE_MAX},
  };
  for (const auto& c : cases) {
    fake.ratings["ABC|PremierDraft|primary"] = c.answer;
    if (c.rows == SIZE_MAX)
      EXPECT_THROW(fetch(), std::runtime_error) << c.answer.body;
    else
      EXPECT_EQ(fetch().size(), c.rows) << c.answer.body;
  }
}

// The cap is checked as the answer arrives: the transfer ends near the cap, not at the answer's
// end.
TEST_F(RatingsFetch, AnswerOverTheCapIsCutOffWhileItArrives) {
  // Four times the cap leaves a wide margin between stopping near the cap and reading to the end.
  constexpr std::size_t TOTAL = 4 * RATINGS_MAX_BYTES;
  fake.trickles["/card_ratings/data"] = {64 << 10, std::chrono::milliseconds(0), TOTAL};
  try {
    fetch();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("larger than"), std::string::npos) << e.what();
  }
  // The server's threads update this count, so it is read under the fake's mutex. Bytes waiting in
  // socket buffers may carry it past the cap, hence the comparison with the full size.
  std::lock_guard lock(fake.mutex);
  EXPECT_LT(fake.trickled["/card_ratings/data"], TOTAL);
}

}  // namespace
}  // namespace pellwyn::data
