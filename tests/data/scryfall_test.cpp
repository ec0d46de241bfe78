/*
 * Runs the Scryfall client against a local fake server that serves canned answers and records each
 * request. Tests fill the fake's tables, call the client, then check both the result and the
 * requests made, so a needless or missing request fails too. The minimum spacing between requests
 * is set by a free function, so the fixture puts it back to zero before each of its tests. The
 * last two tests cover helpers that need no server.
 */
#include "data/scryfall.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/fake_services.h"

namespace pellwyn::data {
namespace {

using namespace std::chrono_literals;
using test::Canned;
using test::FakeServices;

std::vector<std::string> names_of(const std::vector<Json>& cards) {
  std::vector<std::string> out;
  for (const auto& c : cards) out.push_back(c.value("name", ""));
  return out;
}

class ScryfallTest : public ::testing::Test {
 protected:
  void SetUp() override { set_scryfall_spacing(0ms, 0ms); }
  // Declared before the client, whose initialiser reads the fake's base address; the client is
  // also destroyed first.
  FakeServices fake;
  Scryfall scryfall{fake.base()};
};

TEST_F(ScryfallTest, FollowsNextPageWithoutResendingTheQuery) {
  // Three pages make three requests. Only the first carries the query, with the set code in lower
  // case; the later ones use the next-page address from the answer, where page=1 is the second
  // page.
  fake.search_pages["abc"] = {Json::array({{{"name", "A"}}, {{"name", "B"}}}),
                              Json::array({{{"name", "C"}}}), Json::array({{{"name", "D"}}})};
  EXPECT_EQ(names_of(scryfall.fetch_set_cards("ABC")),
            (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(
      fake.target_list(),
      (std::vector<std::string>{"/cards/search?q=e%3Aabc%20unique%3Aprints&include_extras=true",
                                "/cards/search?page=1&set=abc", "/cards/search?page=2&set=abc"}));
}

TEST_F(ScryfallTest, SearchAnswersAndTheirOutcomes) {
  EXPECT_TRUE(scryfall.fetch_set_cards("NON").empty());  // 404 on the first page: nothing matches
  EXPECT_TRUE(scryfall.fetch_set_cards("").empty());
  // The empty set code made no request, so the count stays at the one for NON.
  EXPECT_EQ(fake.count("/cards/search"), 1);

  fake.search_override["err"] = {500, R"({"object":"error"})"};
  fake.search_override["lim"] = {429, R"({"object":"error"})"};
  fake.search_override["htm"] = {200, "<html><body>Bad gateway</body></html>", "text/html"};
  fake.search_override["obj"] = {200, R"({"data": {"name": "X"}, "has_more": "yes"})"};
  fake.search_override["arr"] = {200, R"([1, 2, 3])"};
  try {
    scryfall.fetch_set_cards("err");
    FAIL();
  } catch (const net::HttpError& e) {
    EXPECT_STREQ(e.what(), "HTTP 500");
  }
  EXPECT_THROW(scryfall.fetch_set_cards("lim"), net::HttpError);
  // NON, err and lim account for one request each; a retry would make it four.
  EXPECT_EQ(fake.count("/cards/search"), 3) << "a 429 must not be retried";
  // A body that is not JSON throws even with status 200, whereas JSON of the wrong shape gives an
  // empty list.
  EXPECT_THROW(scryfall.fetch_set_cards("htm"), std::runtime_error);
  EXPECT_TRUE(scryfall.fetch_set_cards("obj").empty());
  EXPECT_TRUE(scryfall.fetch_set_cards("arr").empty());
}

// Only a search whose last page says there is no more ran to its end; any other ending keeps
// what was gathered but says the list is partial.
TEST_F(ScryfallTest, SearchSaysWhetherItRanToItsEnd) {
  // In each case the first page is the same and yields A. A second page whose data is no list adds
  // nothing and is partial even though has_more is false, while an odd has_more keeps that page's
  // cards but still counts as partial.
  const struct {
    const char* label;
    std::optional<Canned> second_page;  // absent: the real second (and last) page
    std::vector<std::string> names;
    bool complete;
  } cases[] = {
      {"last page", std::nullopt, {"A", "B"}, true},
      {"error object", Canned{200, R"({"object": "error"})"}, {"A"}, false},
      {"data not a list",
       Canned{200, R"({"data": {"name": "B"}, "has_more": false})"},
       {"A"},
       false},
      {"has_more not a flag",
       Canned{200, R"({"data": [{"name": "B"}], "has_more": "no"})"},
       {"A", "B"},
       false},
      {"more but no next page",
       Canned{200, R"({"data": [{"name": "B"}], "has_more": true})"},
       {"A", "B"},
       false},
      {"404 after a page", Canned{404, R"({"object": "error"})"}, {"A"}, false},
  };
  fake.search_pages["abc"] = {Json::array({{{"name", "A"}}}), Json::array({{{"name", "B"}}})};
  for (const auto& c : cases) {
    // Without this, the second page of the case before would still be served.
    fake.page_answers.clear();
    // Pages are numbered from zero, so index 1 replaces the second page.
    if (c.second_page) fake.page_answers["abc"][1] = *c.second_page;
    const SetCards found = scryfall.search_set_cards("ABC");
    EXPECT_EQ(names_of(found.cards), c.names) << c.label;
    EXPECT_EQ(found.complete, c.complete) << c.label;
  }
  EXPECT_TRUE(scryfall.search_set_cards("NON").complete) << "nothing matches: a whole answer";
}

TEST_F(ScryfallTest, BonusSheetsAreTheDraftableChildren) {
  // Only spg and dia pass: tab is a token set, mpx has another parent, one entry has a null code
  // and "junk" is no object. The result keeps the order of this list.
  fake.sets = Json::parse(R"([
    {"code": "abc", "set_type": "expansion"},
    {"code": "spg", "parent_set_code": "abc", "set_type": "spellbook"},
    {"code": "tab", "parent_set_code": "abc", "set_type": "token"},
    {"code": "mpx", "parent_set_code": "xyz", "set_type": "masterpiece"},
    {"code": null, "parent_set_code": "abc", "set_type": "masterpiece"},
    "junk",
    {"code": "dia", "parent_set_code": "abc", "set_type": "draft_innovation"}])");
  EXPECT_EQ(scryfall.fetch_bonus_sheets("ABC"), (std::vector<std::string>{"spg", "dia"}));
  EXPECT_TRUE(scryfall.fetch_bonus_sheets("").empty());

  // A failed or misshapen set list means no bonus sheets, not an exception.
  for (const Canned& bad : {Canned{500, "{}"}, Canned{200, "<html>", "text/html"},
                            Canned{200, R"({"data": "none"})"}, Canned{200, "null"}}) {
    fake.sets_override = bad;
    EXPECT_TRUE(scryfall.fetch_bonus_sheets("abc").empty()) << bad.body;
  }
  // A connection that cannot be made gives the same empty answer as a bad one.
  EXPECT_TRUE(Scryfall("http://127.0.0.1:1").fetch_bonus_sheets("abc").empty());
}

TEST_F(ScryfallTest, SetForArenaIdsVotesOverTheFirstFiveNonZeroIds) {
  fake.arena_sets = {{5, "abc"}, {6, "abc"}, {7, "xyz"}, {8, "xyz"}, {9, "xyz"}};
  // The zeros are dropped before any request, so only 5 and 6 are looked up.
  EXPECT_EQ(scryfall.set_for_arena_ids({0, 0, 5, 6}), "ABC");
  EXPECT_EQ(fake.target_list(), (std::vector<std::string>{"/cards/arena/5", "/cards/arena/6"}));
  // 404 answers contribute nothing; ids past the fifth are never asked about.
  EXPECT_EQ(scryfall.set_for_arena_ids({5, 404, 7, 8, 9, 6, 6, 6}), "XYZ");
  // This single request dates from the first call above.
  EXPECT_EQ(fake.count("/cards/arena/6"), 1);
  EXPECT_EQ(scryfall.set_for_arena_ids({0}), "");
  EXPECT_EQ(Scryfall("http://127.0.0.1:1").set_for_arena_ids({5, 6}), "");
}

// The pacer's own test checks the start times exactly; this one checks that every Scryfall call
// goes through it. Elapsed times can only grow with a loaded machine, so lower bounds are safe.
TEST_F(ScryfallTest, SpacesRequestsAcrossThreadsAtScryfallsLimits) {
  using Clock = std::chrono::steady_clock;
  // Searches get the longer gap and the other API calls the shorter one.
  set_scryfall_spacing(500ms, 100ms);
  fake.search_pages["abc"] = {Json::array({{{"name", "A"}}}), Json::array({{{"name", "B"}}})};
  fake.arena_sets = {{5, "abc"}, {6, "abc"}, {7, "abc"}, {8, "abc"}};

  auto start = Clock::now();
  // Both threads share one client and fetch two pages each, so the gap must hold between threads
  // as well as between pages.
  std::thread searcher([&] { scryfall.fetch_set_cards("abc"); });
  std::thread other_searcher([&] { scryfall.fetch_set_cards("abc"); });
  searcher.join();
  other_searcher.join();
  // Four starts leave three gaps, hence at least 1500 ms.
  EXPECT_GE(Clock::now() - start, 3 * 500ms);  // four searches, pages included

  start = Clock::now();
  std::thread detector([&] { EXPECT_EQ(scryfall.set_for_arena_ids({5, 6}), "ABC"); });
  std::thread other_detector([&] { EXPECT_EQ(scryfall.set_for_arena_ids({7, 8}), "ABC"); });
  scryfall.fetch_bonus_sheets("abc");
  detector.join();
  other_detector.join();
  // Two lookups in each detector plus the set list are five starts with four gaps, at least 400
  // ms.
  EXPECT_GE(Clock::now() - start, 4 * 100ms);  // five API requests
  // Four searches, four id lookups and one set list.
  EXPECT_EQ(fake.arrival_list().size(), 9u);
}

TEST(Scryfall, MajoritySet) {
  // Votes are trimmed and compared without case, so ABC has three against two for XYZ.
  EXPECT_EQ(majority_set({"XYZ", "abc", "XYZ", "ABC", " ABC "}), "ABC");
  // On a tie the set named first in the list wins here, although it is later in the alphabet.
  EXPECT_EQ(majority_set({"XYZ", "ABC"}), "XYZ");
  EXPECT_EQ(majority_set({"", "  "}), "");
  EXPECT_EQ(majority_set({}), "");
}

TEST(Scryfall, SmallImageUri) {
  // A face with an image comes before the card's own images, and a face without one falls through
  // to them. Small is preferred to large, large is taken when it stands alone, and a value that is
  // not a string counts as missing.
  const struct {
    const char* card;
    std::optional<std::string> uri;
  } cases[] = {
      {R"({"card_faces": [{"image_uris": {"normal": "f1n"}}, {"image_uris": {"normal": "f2n"}}],
           "image_uris": {"normal": "cn"}})",
       "f1n"},
      {R"({"card_faces": [{"name": "a"}], "image_uris": {"large": "cl", "small": "cs"}})", "cs"},
      {R"({"card_faces": [], "image_uris": {"large": "cl"}})", "cl"},
      {R"({"image_uris": {"normal": null, "small": 3}})", std::nullopt},
      {R"({"image_uris": "nope", "card_faces": "nope"})", std::nullopt},
      {R"({"name": "plain"})", std::nullopt},
      {R"([1])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(small_image_uri(Json::parse(c.card)), c.uri) << c.card;
}

}  // namespace
}  // namespace pellwyn::data
