// The JSON API over loopback HTTP, as the desktop program calls it: every route's answer and
// error statuses, hostile requests, attempt limits, telemetry and the version check.
#include <gtest/gtest.h>

#include <future>

#include "server/releases.h"
#include "service_fixture.h"

namespace pellwyn::server {
namespace {

using testing::body_of;
using testing::LiveService;

// A complete, well-formed request. Tests replace one field at a time, so that a refusal can be put
// down to that field.
Json analyze_body(Json pack, Json pool = Json::array()) {
  return Json{{"draftId", "d1"},          {"packNumber", 1},       {"pickNumber", 1},
              {"format", "PremierDraft"}, {"setCode", "PWX"},      {"pack", std::move(pack)},
              {"pool", std::move(pool)},  {"seen", Json::array()}, {"picks", 1}};
}

// The order of the members matters: token and c need live, and bearer needs token. gtest builds a
// new fixture for each test, so accounts, attempt counts and stored rows do not carry over from
// one test to the next.
struct ApiTest : ::testing::Test {
  LiveService live;
  std::string token = live.token_for("player@example.org");
  httplib::Headers bearer{{"Authorization", "Bearer " + token}};
  httplib::Client c = live.client();

  // Some real card names of the fixture set.
  std::vector<std::string> names(std::size_t n) {
    // Takes the first names in the set's own order, and fewer than n if the set is smaller.
    // Callers therefore compare with the size of what they got, not with the number they asked
    // for.
    std::vector<std::string> out;
    const auto set = live.sets.find("PWX");
    for (std::size_t i = 0; i < n && i < set->cards.size(); ++i) out.push_back(set->cards[i].name);
    return out;
  }
  httplib::Result post(const std::string& path, const std::string& body,
                       const httplib::Headers& headers) {
    return c.Post(path, headers, body, "application/json");
  }
};

// The login writes the address with a leading space and in capitals. A 200 that answers with the
// plain lower-case address shows that the service normalises it before looking up the account.
TEST_F(ApiTest, SignInRoutesAnswerTokenAndUser) {
  ASSERT_FALSE(token.empty());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(token.rfind("pwa_", 0), 0u);
  const auto login =
      post("/api/auth/login", R"({"email":" PLAYER@example.org","password":"correct horse"})", {});
  ASSERT_TRUE(login);
  EXPECT_EQ(login->status, 200);
  const Json b = body_of(login);
  EXPECT_EQ(b["user"]["email"], "player@example.org");
  EXPECT_NE(b["token"], token) << "each sign-in has its own token";
  // Uses the token from the login, not the fixture's, so it also proves that the second token is
  // accepted. The expected name is the part of the address before the @.
  const auto me = c.Get(
      "/api/me", httplib::Headers{{"Authorization", "Bearer " + b["token"].get<std::string>()}});
  EXPECT_EQ(body_of(me), (Json{{"email", "player@example.org"}, {"name", "player"}}));
}

// Each case has one thing wrong and names the status it must get. Whatever the status, the body
// must hold a non-empty message string, since that is what a client can show.
TEST_F(ApiTest, EveryRouteAnswersItsErrorStatusesWithAMessage) {
  const httplib::Headers none;
  const httplib::Headers wrong{{"Authorization", "Bearer pwa_not-a-token"}};
  // A body with nothing wrong in it, so that the 401 for a missing token cannot be mistaken for a
  // complaint about the content.
  const std::string good = analyze_body(names(3)).dump();
  // The taken address differs from the fixture's only in its capitals, so 409 shows that they do
  // not make a second account. A wrong password and an unknown address both expect 401, so the
  // status does not tell which addresses have accounts.
  const struct {
    const char* what;
    const char* method;
    const char* path;
    std::string body;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"register: address taken", "POST", "/api/auth/register",
       R"({"email":"Player@Example.org","password":"another one"})", none, 409},
      {"register: not an address", "POST", "/api/auth/register",
       R"({"email":"player","password":"long enough"})", none, 400},
      {"register: short password", "POST", "/api/auth/register",
       R"({"email":"new@example.org","password":"1234567"})", none, 400},
      {"register: wrong types", "POST", "/api/auth/register", R"({"email":["a"],"password":8})",
       none, 400},
      {"login: wrong password", "POST", "/api/auth/login",
       R"({"email":"player@example.org","password":"wrong horse"})", none, 401},
      {"login: unknown address", "POST", "/api/auth/login",
       R"({"email":"nobody@example.org","password":"correct horse"})", none, 401},
      {"login: not JSON", "POST", "/api/auth/login", "email=a&password=b", none, 400},
      {"login: JSON but not an object", "POST", "/api/auth/login", "[1,2]", none, 400},
      {"me: no token", "GET", "/api/me", "", none, 401},
      {"me: unknown token", "GET", "/api/me", "", wrong, 401},
      {"analyze: no token", "POST", "/api/draft/analyze", good, none, 401},
      {"deck: unknown token", "POST", "/api/draft/deck", R"({"pool":[]})", wrong, 401},
      {"telemetry: no token", "POST", "/api/telemetry",
       R"({"sessionId":"s","appVersion":"0.1.40","events":[]})", none, 401},
      {"version: no query", "GET", "/api/app/version", "", none, 400},
      {"version: none published", "GET", "/api/app/version?platform=linux&arch=x86_64", "", none,
       404},
      {"no such route", "GET", "/api/nothing", "", none, 404},
  };
  for (const auto& k : cases) {
    // The body column has no effect on GET cases.
    const auto res =
        std::string(k.method) == "GET" ? c.Get(k.path, k.headers) : post(k.path, k.body, k.headers);
    // A request without any answer gives an empty result that must not be dereferenced, so this
    // check ends the test. The checks below let the remaining cases run.
    ASSERT_TRUE(res) << k.what;
    EXPECT_EQ(res->status, k.status) << k.what << ": " << res->body;
    const Json b = body_of(res);
    EXPECT_TRUE(b.contains("message") && b["message"].is_string() &&
                !b["message"].get<std::string>().empty())
        << k.what << ": " << res->body;
  }
  EXPECT_EQ(c.Get("/healthz")->status, 200);
}

TEST_F(ApiTest, AnalyzeAndDeckAnswerTheEnginesFields) {
  // These are real cards of the set, so the engine has data for the whole pack.
  const auto pack = names(14);
  const auto res = post("/api/draft/analyze", analyze_body(pack).dump(), bearer);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const Json a = body_of(res);
  // Only the presence of the fields is checked, so the engine's wording and ratings can change
  // without breaking this test.
  for (const char* key : {"picks", "best", "runnerUp", "colorsOpen", "deckDirection", "summary",
                          "warning", "lane", "table", "pool"})
    EXPECT_TRUE(a.contains(key)) << key;
  EXPECT_EQ(a["picks"].size(), pack.size());
  // The advice has to name a card that was really offered in the pack.
  EXPECT_NE(std::find(pack.begin(), pack.end(), a["best"].get<std::string>()), pack.end());

  // The set code is in lower case here and in capitals in the analyze request; both must find the
  // same set.
  const auto deck = post(
      "/api/draft/deck",
      Json{{"pool", names(45)}, {"format", "PremierDraft"}, {"setCode", "pwx"}, {"eventId", "e"}}
          .dump(),
      bearer);
  ASSERT_TRUE(deck);
  ASSERT_EQ(deck->status, 200) << deck->body;
  const Json d = body_of(deck);
  // Lands come as a number for each colour, while spells are a list whose entries may leave out
  // count when it is 1. The deck must come to exactly 40: 17 lands and 23 spells pass, 17 and 22
  // do not.
  int lands = 0, spells = 0;
  for (const auto& [colour, n] : d["lands"].items()) lands += n.get<int>();
  for (const Json& s : d["spells"]) spells += s.value("count", 1);
  EXPECT_EQ(lands + spells, 40);
  EXPECT_TRUE(d["reasoning"].is_string());
}

// The token is valid throughout, so each refusal has to come from the handling of the body. Any
// 4xx will do, because the test is about the request being blamed and not the service failing with
// a 5xx.
TEST_F(ApiTest, HostileAdviceRequestsGetA4xxAndTheServiceStaysUp) {
  std::string deep;
  // Five thousand lists opened and never closed. A parser that recurses for each level without a
  // limit could run out of stack here.
  for (int i = 0; i < 5000; ++i) deep += "[";
  Json wrong_types = analyze_body(names(3));
  wrong_types["pack"] = "not a list";
  Json numbers_for_names = analyze_body(Json::array({1, 2, 3}));
  // Repeats a real card name, so the size of the pool is the only thing wrong with this request.
  Json huge_pool = analyze_body(names(3), std::vector<std::string>(10'000, names(1)[0]));
  Json unknown_set = analyze_body(names(3));
  // Well formed but not a known set, unlike the next code, which has path separators in it and
  // would climb out of a directory if it were joined to a file name.
  unknown_set["setCode"] = "ZZZ";
  Json odd_set = analyze_body(names(3));
  odd_set["setCode"] = "../../etc";
  const struct {
    const char* what;
    const char* path;
    std::string body;
  } cases[] = {
      {"deep JSON", "/api/draft/analyze", deep},
      {"malformed JSON", "/api/draft/analyze", R"({"pack": ["a", )"},
      {"empty body", "/api/draft/analyze", ""},
      {"pack not a list", "/api/draft/analyze", wrong_types.dump()},
      {"numbers for names", "/api/draft/analyze", numbers_for_names.dump()},
      {"empty pack", "/api/draft/analyze", analyze_body(Json::array()).dump()},
      {"10,000-card pool", "/api/draft/analyze", huge_pool.dump()},
      {"unknown set", "/api/draft/analyze", unknown_set.dump()},
      {"set code that is a path", "/api/draft/analyze", odd_set.dump()},
      {"deck: 10,000-card pool", "/api/draft/deck",
       Json{{"pool", std::vector<std::string>(10'000, "x")}, {"setCode", "PWX"}}.dump()},
      {"deck: pool not a list", "/api/draft/deck", R"({"pool":{"a":1},"setCode":"PWX"})"},
  };
  for (const auto& k : cases) {
    const auto res = post(k.path, k.body, bearer);
    // No answer at all would mean a dropped connection, which is how a crash of the service would
    // show.
    ASSERT_TRUE(res) << k.what;
    EXPECT_GE(res->status, 400) << k.what;
    EXPECT_LT(res->status, 500) << k.what << ": " << res->body;
    EXPECT_TRUE(body_of(res).contains("message")) << k.what << ": " << res->body;
  }
  // Asked after all the cases, to show that the service still answers once they are done.
  EXPECT_EQ(c.Get("/healthz")->status, 200);
}

// Two real cards go with the unknown one. The request must still succeed, with the unknown card
// among the picks and graded "?".
TEST_F(ApiTest, UnknownCardsAreGradedQuestionMarkNotRefused) {
  auto pack = names(2);
  pack.push_back("A Card No Set Has");
  const auto res = post("/api/draft/analyze", analyze_body(pack).dump(), bearer);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  bool found = false;
  // Kept in a variable because the loop refers into it. Looping over body_of(res)["picks"]
  // directly would leave the reference pointing into a destroyed temporary under the rules before
  // C++23.
  const Json answer = body_of(res);
  for (const Json& p : answer["picks"])
    if (p["name"] == "A Card No Set Has") {
      found = true;
      EXPECT_EQ(p["grade"], "?");
    }
  // Without this the test would pass if the unknown card were silently dropped from the answer.
  EXPECT_TRUE(found);
}

// Attempts 1 to 3 use up the budget of the first email. Attempt 4 is refused for that email but
// still counts for the client address, so b's is the fifth and last one allowed. Attempts 6 and 7
// use fresh emails and are refused for the address alone.
TEST(ApiLimits, SignInAttemptsAreLimitedPerAddressAndPerEmail) {
  auto config = testing::test_config();
  // The email limit is the lower of the two, so it is reached while the address still has attempts
  // left.
  config.attempts_per_email = 3;
  config.attempts_per_address = 5;
  LiveService live(config);
  auto c = live.client();
  const auto attempt = [&](const std::string& email) {
    return c.Post("/api/auth/login", Json{{"email", email}, {"password", "wrong horse"}}.dump(),
                  "application/json");
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(attempt("a@example.org")->status, 401);
  const auto refused = attempt(" A@Example.org");
  EXPECT_EQ(refused->status, 429) << "the same address, however written";
  EXPECT_FALSE(body_of(refused)["message"].get<std::string>().empty());
  EXPECT_EQ(attempt("b@example.org")->status, 401);  // the client's fifth attempt
  EXPECT_EQ(attempt("d@example.org")->status, 429) << "the client address has used its five";
  EXPECT_EQ(c.Post("/api/auth/register", R"({"email":"e@example.org","password":"long enough"})",
                   "application/json")
                ->status,
            429)
      << "registering counts too";
}

TEST(ApiLimits, BehindATrustedProxyEachForwardedClientHasItsOwnBudget) {
  const struct {
    const char* what;
    std::vector<std::string> trusted;
    std::string first, second;  // X-Forwarded-For of two clients
    bool second_refused;
  } cases[] = {
      {"trusted proxy: two clients", {"127.0.0.1"}, "203.0.113.5", "203.0.113.6", false},
      {"trusted proxy: the address the proxy added counts, not what the client wrote",
       {"127.0.0.1"},
       "198.51.100.1, 203.0.113.5",
       "198.51.100.2, 203.0.113.5",
       true},
      {"untrusted peer: the header is ignored", {}, "203.0.113.5", "203.0.113.6", true},
  };
  for (const auto& k : cases) {
    // A new service for each case starts the counters at zero.
    auto config = testing::test_config();
    config.attempts_per_address = 2;
    config.trusted_proxies = k.trusted;
    LiveService live(config);
    auto c = live.client();
    // A different n gives a different email each time, so the limit per email cannot be what
    // refuses an attempt.
    const auto attempt = [&](const std::string& forwarded, int n) {
      return c
          .Post(
              "/api/auth/login", httplib::Headers{{"X-Forwarded-For", forwarded}},
              Json{{"email", "x" + std::to_string(n) + "@example.org"}, {"password", "wrong horse"}}
                  .dump(),
              "application/json")
          ->status;
    };
    EXPECT_EQ(attempt(k.first, 1), 401) << k.what;
    EXPECT_EQ(attempt(k.first, 2), 401) << k.what;
    EXPECT_EQ(attempt(k.first, 3), 429) << k.what;
    EXPECT_EQ(attempt(k.second, 4), k.second_refused ? 429 : 401) << k.what;
  }
}

// One good batch is stored first, then several bad ones are refused, and the table is read at the
// end to see that only the good one is there.
TEST_F(ApiTest, TelemetryIsStoredWithinItsBounds) {
  const auto event = [](const std::string& ts) {
    return Json{{"type", "session_start"}, {"ts", ts}, {"payload", Json{{"localHour", 9}}}};
  };
  const auto batch = [&](Json events) {
    return Json{{"sessionId", "0123456789abcdef0123456789abcdef"},
                {"appVersion", "0.1.40"},
                {"events", std::move(events)}}
        .dump();
  };
  const auto ok = post(
      "/api/telemetry",
      batch(Json::array({event("2026-01-02T03:04:05.678Z"), event("2026-01-02T03:04:06.000Z")})),
      bearer);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200) << ok->body;
  // In the first case only the second event is bad, so it shows that one bad event refuses the
  // whole batch. Too many events get 413, and faults of form get 400.
  const struct {
    const char* what;
    std::string body;
    int status;
  } refused[] = {
      {"offset instead of Z",
       batch(Json::array(
           {event("2026-01-02T03:04:05.678Z"), event("2026-01-02T03:04:05.678+00:00")})),
       400},
      {"no milliseconds", batch(Json::array({event("2026-01-02T03:04:05Z")})), 400},
      {"event without type", batch(Json::array({Json{{"ts", "2026-01-02T03:04:05.678Z"}}})), 400},
      {"events not a list", batch(Json::object()), 400},
      {"too many events", batch(Json(std::vector<Json>(501, event("2026-01-02T03:04:05.678Z")))),
       413},
      {"no session", R"({"appVersion":"0.1.40","events":[]})", 400},
  };
  for (const auto& k : refused) {
    const auto res = post("/api/telemetry", k.body, bearer);
    ASSERT_TRUE(res) << k.what;
    EXPECT_EQ(res->status, k.status) << k.what;
  }
  std::vector<DbRow> rows;
  // Reads the table itself, because the statuses alone would not show whether part of a refused
  // batch had been written.
  live.db->transact([&](DbTransaction& tx) {
    rows = tx.query("SELECT event_count, events, app_version FROM telemetry_batches");
  });
  ASSERT_EQ(rows.size(), 1u) << "a refused batch stores nothing";
  EXPECT_EQ(as_int(rows[0][0]), 2);
  EXPECT_EQ(as_text(rows[0][2]), "0.1.40");
  // Text that does not parse becomes a null value, so the comparison fails and the test reports
  // it. Index 1 also checks that the events kept their order.
  EXPECT_EQ(parse_json(as_text(rows[0][1])).value_or(Json())[1]["ts"], "2026-01-02T03:04:06.000Z");
}

// The numbers must be compared part by part: as text, 0.1.9 would sort after 0.1.50. The winner is
// neither the first nor the last one added, and its "any" architecture has to match x86_64. The
// higher 0.2.0 must not be offered, as it is for another platform.
TEST_F(ApiTest, VersionCheckOffersTheNewestReleaseForThePlatform) {
  add_release(*live.db,
              {"linux", "x86_64", "0.1.41", "https://example.org/old.AppImage", "", false});
  add_release(*live.db,
              {"linux", "any", "0.1.50", "https://example.org/new.AppImage", "Faster", true});
  add_release(*live.db,
              {"linux", "x86_64", "0.1.9", "https://example.org/older.AppImage", "", false});
  add_release(*live.db, {"windows", "x86_64", "0.2.0", "https://example.org/Setup.exe", "", false});
  const auto res = c.Get("/api/app/version?platform=linux&arch=x86_64");
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  EXPECT_EQ(body_of(res), (Json{{"version", "0.1.50"},
                                {"url", "https://example.org/new.AppImage"},
                                {"notes", "Faster"},
                                {"mandatory", true}}));
  // No release was added for this platform, so there is nothing to fall back on.
  EXPECT_EQ(c.Get("/api/app/version?platform=mac&arch=arm64")->status, 404);
  EXPECT_EQ(body_of(c.Get("/api/app/version?platform=windows&arch=x86_64"))["version"], "0.2.0");
}

// A set the service has to fetch first (seconds, from the network) is not waited for on the
// request's thread: the client is told at once to come back shortly.
TEST(ApiSets, ASetStillLoadingIsA503WithRetryAfterNotAWait) {
  // The loader below blocks on this promise, which keeps the set loading for as long as the checks
  // run. A shared_future can be copied along with the lambda that holds it, which a plain future
  // cannot.
  std::promise<void> open;
  const std::shared_future<void> opened = open.get_future().share();
  LiveService live(testing::test_config(), LiveService::small_pools(),
                   [opened](const std::string&) -> std::shared_ptr<const advice::SetData> {
                     opened.wait();
                     return nullptr;
                   });
  // Opens the load before the service goes, whatever the checks below do.
  struct Release {
    // Locals are destroyed in reverse order, so release, declared after live, goes first. Its
    // destructor also runs when a failed ASSERT leaves the test early; otherwise a load still
    // blocked could hold up the end of the service.
    std::promise<void>& p;
    ~Release() { p.set_value(); }
  } release{open};
  const std::string token = live.token_for("loader@example.org");
  auto c = live.client();
  // Bounds the failure: the load cannot finish before the test ends, so a request that waited for
  // it would time out after 20 seconds and give an empty result.
  c.set_read_timeout(20, 0);
  Json body = analyze_body(Json::array({"Some Card"}));
  body["setCode"] = "NEW";
  const auto res = c.Post("/api/draft/analyze", {{"Authorization", "Bearer " + token}}, body.dump(),
                          "application/json");
  ASSERT_TRUE(res) << "the request waited for the load";
  EXPECT_EQ(res->status, 503);
  // The header gives seconds, so the client is asked to come back after five.
  EXPECT_EQ(res->get_header_value("Retry-After"), "5");
  EXPECT_NE(body_of(res).value("message", "").find("loading"), std::string::npos) << res->body;
}

}  // namespace
}  // namespace pellwyn::server
