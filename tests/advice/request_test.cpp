/*
 * Checks how JSON bodies are turned into analyze and deck requests: what is carried over, what is
 * filled in and what is refused. The readers return a result whose request is set only on success,
 * so the tests assert it before reading its fields. Refusals run as one parameterized test, where
 * each row pairs a body with a piece of the error it must cause.
 */
#include "advice/request.h"

#include <gtest/gtest.h>

namespace pellwyn::advice {
namespace {

TEST(Request, ReadsTheClientsAnalyzeBody) {
  // The padded " B " must come back as "B", because names are trimmed on the way in.
  const Json body = Json::parse(R"({"draftId": "d1", "packNumber": 2, "pickNumber": 5,
    "format": "QuickDraft", "setCode": "PWX", "pack": ["A", " B "], "pool": ["C"],
    "seen": [{"pack": 2, "pick": 4, "names": ["X"]}], "picks": 1})");
  const auto r = read_analyze_request(body);
  ASSERT_TRUE(r.request) << r.error;
  EXPECT_EQ(r.request->draft_id, "d1");
  EXPECT_EQ(r.request->pack_number, 2);
  EXPECT_EQ(r.request->pick_number, 5);
  EXPECT_EQ(r.request->format, "QuickDraft");
  EXPECT_EQ(r.request->pack, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(r.request->seen.at(0).names, std::vector<std::string>{"X"});
}

TEST(Request, FillsTheClientsDefaults) {
  // Zero, empty text and null count as not given: packNumber 0 and picks 0 both become 1, format
  // "" becomes PremierDraft, and a null seen is no error. A deck body without a format gets Sealed
  // instead.
  const auto r = read_analyze_request(Json::parse(R"({"pack": ["A"], "packNumber": 0, "picks": 0,
    "format": "", "seen": null})"));
  ASSERT_TRUE(r.request) << r.error;
  EXPECT_EQ(r.request->pack_number, 1);
  EXPECT_EQ(r.request->picks, 1);
  EXPECT_EQ(r.request->format, "PremierDraft");
  const auto d = read_deck_request(Json::parse(R"({"pool": ["A"]})"));
  ASSERT_TRUE(d.request);
  EXPECT_EQ(d.request->format, "Sealed");
}

struct Refused {
  const char* label;
  const char* body;
  const char* message;  // part of the error
};

class RefusedBodies : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedBodies, GiveAMessageNotARequest) {
  const Json body = Json::parse(GetParam().body);
  const auto r = read_analyze_request(body);
  EXPECT_FALSE(r.request);
  EXPECT_NE(r.error.find(GetParam().message), std::string::npos) << r.error;
}

// Builds the inside of a JSON array without its brackets: n = 3 gives "C0","C1","C2".
std::string many(int n) {
  std::string names;
  for (int i = 0; i < n; ++i) names += (i ? ",\"C" : "\"C") + std::to_string(i) + "\"";
  return names;
}
// Refused keeps only the pointers from c_str(), so both strings must outlive the tests, which
// namespace scope ensures.
const std::string BIG_POOL = R"({"pack": ["A"], "pool": [)" + many(10000) + "]}";
const std::string LONG_NAME = R"({"pack": [")" + std::string(300, 'x') + R"("]})";

// Labels become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Hostile, RefusedBodies,
    ::testing::Values(
        Refused{"array", "[1, 2]", "JSON object"},
        Refused{"empty_pack", R"({"pack": []})", "no cards"},
        Refused{"no_pack", R"({"pool": ["A"]})", "no cards"},
        Refused{"pack_text", R"({"pack": "A"})", "array of card names"},
        Refused{"pack_numbers", R"({"pack": [1, 2]})", "array of card names"},
        Refused{"pick_text", R"({"pack": ["A"], "pickNumber": "5"})", "whole number"},
        Refused{"pick_huge", R"({"pack": ["A"], "pickNumber": 1e12})", "whole number"},
        Refused{"pack_negative", R"({"pack": ["A"], "packNumber": -1})", "out of range"},
        Refused{"seen_object", R"({"pack": ["A"], "seen": {"a": 1}})", "\"seen\""},
        Refused{"seen_names", R"({"pack": ["A"], "seen": [{"names": 3}]})", "\"seen\""},
        Refused{"format_number", R"({"pack": ["A"], "format": 7})", "must be text"},
        Refused{"big_pool", BIG_POOL.c_str(), "more than 120"},
        Refused{"long_name", LONG_NAME.c_str(), "too long"}),
    [](const auto& info) { return std::string(info.param.label); });

// An empty pool, a pool of objects in place of names and a null body each leave the request unset.
TEST(Request, DeckBodyNeedsAPool) {
  EXPECT_FALSE(read_deck_request(Json::parse(R"({"pool": []})")).request);
  EXPECT_FALSE(read_deck_request(Json::parse(R"({"pool": [{"name": "A"}]})")).request);
  EXPECT_FALSE(read_deck_request(Json::parse("null")).request);
}

}  // namespace
}  // namespace pellwyn::advice
