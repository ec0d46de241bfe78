/*
 * Runs BillingClient against a local HTTP service, and the stored sign-in functions against
 * credential stores and a temporary file. In the client tests the routes are set first, then the
 * service starts, the client makes its calls, and the test checks what was returned or thrown or
 * what the service recorded. The stored sign-in is split in two: the token goes to a credential
 * store and the rest to auth.json, and load_auth joins them again. The tests of the system's own
 * credential store are skipped unless an environment variable asks for them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/config.h"
#include "fake_service.h"
#include "services/credential_store.h"
#include "services/service_client.h"
#include "services/stored_sign_in.h"

namespace pellwyn {
namespace {

using test::FakeService;
namespace fs = std::filesystem;

// A service that answers every request of the client with a fixed status and body.
class BillingWire : public ::testing::Test {
 protected:
  // The lambda copies status and body because it runs later on the server's threads, when these
  // parameters are gone. The routes are registered before start(), as FakeService requires.
  void serve(int status, std::string body) {
    auto answer = [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    };
    for (const char* path :
         {"/api/auth/login", "/api/auth/register", "/api/draft/analyze", "/api/draft/deck"})
      service.server.Post(path, answer);
    service.server.Get("/api/me", answer);
    service.start();
  }
  FakeService service;
};

TEST_F(BillingWire, EachCallSendsItsMethodPathAndHeaders) {
  serve(200, R"({"ok": true})");
  // The extra slash must not show up in the recorded paths, which are compared exactly below.
  BillingClient signed_in(service.url() + "/", "tok-1");
  BillingClient signed_out(service.url());
  signed_in.login("a@b.c", "pw");
  signed_in.register_account("a@b.c", "pw");
  signed_in.me();
  signed_in.analyze({});
  signed_in.build_deck({});
  signed_out.me();
  signed_out.analyze({});
  signed_out.build_deck({});

  // A record is created when its request arrives but gets its body just before the answer is
  // written, so the records are read only once eight are whole.
  ASSERT_TRUE(service.wait_for_requests(8));
  auto seen = service.requests();
  struct Expect {
    const char* method;
    const char* path;
    bool bearer;
  };
  // The rows follow the order of the calls above, since each call waits for its answer before the
  // next goes out. The two sign-in calls carry no Authorization header although that client holds
  // a token.
  const Expect expected[] = {{"POST", "/api/auth/login", false},
                             {"POST", "/api/auth/register", false},
                             {"GET", "/api/me", true},
                             {"POST", "/api/draft/analyze", true},
                             {"POST", "/api/draft/deck", true},
                             {"GET", "/api/me", false},
                             {"POST", "/api/draft/analyze", false},
                             {"POST", "/api/draft/deck", false}};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(expected[i].path);
    EXPECT_EQ(seen[i].method, expected[i].method);
    EXPECT_EQ(seen[i].path, expected[i].path);
    EXPECT_EQ(seen[i].header("User-Agent"), "Pellwyn-overlay/0.1");
    EXPECT_EQ(seen[i].has_header("Authorization"), expected[i].bearer);
    if (expected[i].bearer) {
      EXPECT_EQ(seen[i].header("Authorization"), "Bearer tok-1");
    }
  }
  EXPECT_EQ(seen[0].json(), (Json{{"email", "a@b.c"}, {"password", "pw"}}));
}

TEST_F(BillingWire, RequestBodiesCarryEveryKeyWithTheirDefaults) {
  serve(200, "{}");
  BillingClient client(service.url(), "t");
  Json seen_rows = Json::array();
  // Thirty rows are more than the client sends, which makes the cut visible: the first 6 are
  // dropped and picks 7 to 30 remain.
  for (int i = 1; i <= 30; ++i) seen_rows.push_back({{"pack", 1}, {"pick", i}, {"names", {"X"}}});
  // The empty and zero values here are on purpose: an empty format is sent as PremierDraft and
  // picks 0 as 1, while an empty set code stays empty.
  client.analyze({.draft_id = "d1",
                  .pack = {"A", "B"},
                  .pool = {"C"},
                  .pack_number = 2,
                  .pick_number = 3,
                  .event_format = "",
                  .set_code = "",
                  .seen = seen_rows,
                  .picks = 0});
  // A null seen must be sent as an empty array, so the service gets a list in either case.
  client.analyze({.event_format = "QuickDraft", .seen = nullptr, .picks = 2});
  // For a deck the empty format becomes Sealed, not PremierDraft as in analyze.
  client.build_deck({.pool = {"C"}, .event_format = "", .set_code = "FDN", .event_id = "e1"});

  ASSERT_TRUE(service.wait_for_requests(3));
  auto seen = service.requests();
  Json first = seen[0].json();
  std::vector<std::string> keys;
  for (auto& [k, v] : first.items()) keys.push_back(k);
  // The expected order is not alphabetical, so this also checks that the keys keep the order in
  // which they were written.
  EXPECT_EQ(keys, (std::vector<std::string>{"draftId", "packNumber", "pickNumber", "format",
                                            "setCode", "pack", "pool", "seen", "picks"}));
  EXPECT_EQ(first["draftId"], "d1");
  EXPECT_EQ(first["packNumber"], 2);
  EXPECT_EQ(first["pickNumber"], 3);
  EXPECT_EQ(first["format"], "PremierDraft");
  EXPECT_EQ(first["setCode"], "");
  EXPECT_EQ(first["pack"], (Json{"A", "B"}));
  EXPECT_EQ(first["picks"], 1);
  ASSERT_EQ(first["seen"].size(), 24u);  // the last 24, oldest first
  EXPECT_EQ(first["seen"][0]["pick"], 7);
  EXPECT_EQ(first["seen"][23]["pick"], 30);

  Json second = seen[1].json();
  EXPECT_EQ(second["format"], "QuickDraft");
  EXPECT_EQ(second["seen"], Json::array());
  EXPECT_EQ(second["picks"], 2);

  EXPECT_EQ(seen[2].json(),
            (Json{{"pool", {"C"}}, {"format", "Sealed"}, {"setCode", "FDN"}, {"eventId", "e1"}}));
}

TEST_F(BillingWire, SignInAdoptsANonEmptyTokenOnly) {
  std::atomic<int> calls{0};
  // Only the first answer carries a token. It replaces "old" with "new", and the second answer,
  // which has none, must leave "new" in place.
  service.server.Post("/api/auth/login", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(
        ++calls == 1 ? R"({"token": "new", "user": {"email": "a@b.c"}})" : R"({"user": {}})",
        "application/json");
  });
  service.start();
  BillingClient client(service.url(), "old");
  EXPECT_EQ(client.login("a", "b")["user"]["email"], "a@b.c");
  EXPECT_EQ(client.token(), "new");
  Json answer = client.login("a", "b");
  EXPECT_FALSE(answer.contains("token"));
  EXPECT_EQ(client.token(), "new");
}

// One refused answer and the error texts expected from it. The name becomes part of the test's
// name, so it may hold only letters and digits and must be unique in the suite.
struct Refusal {
  const char* name;
  int status;
  const char* body;
  const char* message;     // login, analyze, build_deck
  const char* me_message;  // me names only the status
};

class BillingRefusal : public BillingWire, public ::testing::WithParamInterface<Refusal> {};

TEST_P(BillingRefusal, FailsWithTheServiceMessageElseTheStatus) {
  const Refusal& r = GetParam();
  serve(r.status, r.body);
  BillingClient client(service.url(), "t");
  // Turns the outcome of a call into text. A call that wrongly succeeds gives "(no error)", which
  // then shows up in the comparison as a plain mismatch.
  auto message_of = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  };
  EXPECT_EQ(message_of([&] { client.login("a", "b"); }), r.message);
  EXPECT_EQ(message_of([&] { client.analyze({}); }), r.message);
  EXPECT_EQ(message_of([&] { client.build_deck({}); }), r.message);
  EXPECT_EQ(message_of([&] { client.me(); }), r.me_message);
  // A refused login must not disturb the token the client already has.
  EXPECT_EQ(client.token(), "t");
}

// The cases walk down the order of choice: a non-empty text in message, then one in error, then
// the status. With 422, an empty message and the error "Email taken", login reports "Email taken"
// but me reports "HTTP 422". Fields that are not text, and bodies that are not JSON objects, fall
// through to the status.
INSTANTIATE_TEST_SUITE_P(
    Messages, BillingRefusal,
    ::testing::Values(Refusal{"MessageWins", 401,
                              R"({"message": "Wrong password", "error": "auth"})", "Wrong password",
                              "HTTP 401"},
                      Refusal{"EmptyBody", 401, "", "HTTP 401", "HTTP 401"},
                      Refusal{"ErrorWhenNoMessage", 422,
                              R"({"message": "", "error": "Email taken"})", "Email taken",
                              "HTTP 422"},
                      Refusal{"NonTextFields", 400, R"({"message": {"x": 1}, "error": 5})",
                              "HTTP 400", "HTTP 400"},
                      Refusal{"NotJson", 502, "<html>Bad gateway</html>", "HTTP 502", "HTTP 502"},
                      Refusal{"JsonArray", 500, "[1, 2]", "HTTP 500", "HTTP 500"}),
    [](const auto& info) { return info.param.name; });

TEST_F(BillingWire, SuccessfulAnswersThatAreNotObjects) {
  std::atomic<int> calls{0};
  service.server.Post("/api/draft/analyze", [&](const httplib::Request&, httplib::Response& res) {
    // The number of the call picks the body, so the four analyze calls below must stay in this
    // order.
    switch (++calls) {
      case 1:
        res.set_content("not json", "text/plain");
        break;
      case 2:
        res.set_content("[1, 2, 3]", "application/json");
        break;
      case 3:
        res.set_content("", "application/json");
        break;
      default:
        // 33u << 20 is 34,603,008 characters. The body is still valid JSON with status 200, so
        // only its size can make the client refuse it.
        res.set_content("[\"" + std::string(33u << 20, 'x') + "\"]", "application/json");
    }
  });
  service.start();
  BillingClient client(service.url());
  // Text that is not JSON is an error, while valid JSON of another kind and an empty body both
  // count as an empty object.
  EXPECT_THROW(client.analyze({}), std::runtime_error);
  EXPECT_EQ(client.analyze({}), Json::object());
  EXPECT_EQ(client.analyze({}), Json::object());
  try {
    client.analyze({});
    ADD_FAILURE() << "a huge answer was accepted";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "The service's answer is too large");
  }
}

TEST_F(BillingWire, ASilentServiceFailsEachCallWithinItsTimeOut) {
  // The handlers sleep until the service is released, which its destructor does through stop().
  // The client's limit therefore runs out first, and the end of the test need not sit through the
  // 30 s hold.
  auto hold = [&](const httplib::Request& req, httplib::Response& res) { service.hold(req, res); };
  service.server.Post("/api/auth/login", hold);
  service.server.Get("/api/me", hold);
  service.server.Post("/api/draft/analyze", hold);
  service.server.Post("/api/draft/deck", hold);
  service.start();
  BillingClient client(service.url(), "t",
                       {.sign_in_s = 1, .me_s = 1, .analyze_s = 1, .build_deck_s = 1});
  // Checks the kind of error and returns the time taken. With a limit of 1 s, the bound of 3 s
  // leaves room for a slow machine and still shows that the limit was applied.
  auto timed = [](auto&& call) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(call(), net::HttpError);
    return std::chrono::steady_clock::now() - start;
  };
  EXPECT_LT(timed([&] { client.login("a", "b"); }), std::chrono::milliseconds(3000));
  EXPECT_LT(timed([&] { client.me(); }), std::chrono::milliseconds(3000));
  EXPECT_LT(timed([&] { client.analyze({}); }), std::chrono::milliseconds(3000));
  EXPECT_LT(timed([&] { client.build_deck({}); }), std::chrono::milliseconds(3000));

  // The real limits are only read from a default object, since waiting them out would take
  // minutes.
  BillingClient::Timeouts defaults;
  EXPECT_EQ(defaults.sign_in_s, 20);
  EXPECT_EQ(defaults.me_s, 15);
  EXPECT_EQ(defaults.analyze_s, 60);
  EXPECT_EQ(defaults.build_deck_s, 90);
}

TEST(BillingClient, EmptyBaseUrlMeansProduction) {
  EXPECT_EQ(BillingClient().base_url(), config::PRODUCTION_API);
  EXPECT_EQ(BillingClient("http://h:1//").base_url(), "http://h:1");
}

TEST_F(BillingWire, ConcurrentTokenReplacementGivesEachRequestAWholeToken) {
  serve(200, "{}");
  BillingClient client(service.url(), "token-0");
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < 3; ++w)
    workers.emplace_back([&] {
      for (int i = 0; i < 10; ++i) client.me();
    });
  std::thread ui([&] {
    // The remainder keeps the number to one digit, 0 to 6, so each token has the same length and
    // the size check below can be exact.
    for (int i = 1; !stop; ++i) client.set_token("token-" + std::to_string(i % 7));
  });
  // The workers are joined before stop is set, so the token keeps changing for as long as requests
  // are being sent.
  for (auto& t : workers) t.join();
  stop = true;
  ui.join();
  ASSERT_TRUE(service.wait_for_requests(30));
  for (const auto& r : service.requests()) {
    std::string auth = r.header("Authorization");
    // "Bearer token-" has 13 characters and the digit makes 14. The starting token-0 fits the same
    // pattern.
    EXPECT_TRUE(auth.starts_with("Bearer token-") && auth.size() == 14) << auth;
  }
}

// ---- the stored sign-in ----------------------------------------------------------------------

class StoredSignIn : public ::testing::Test {
 protected:
  fs::path file() const { return fs::path(dir.path().toStdString()) / "auth.json"; }
  Json file_json() const { return config::load_json(file(), Json()); }
  // The file's permission bits: it holds the e-mail, so nobody else may read it.
  unsigned file_mode() const {
    struct stat st {};
    // 01000 lies outside the 0777 mask, so a missing file cannot be mistaken for one with some set
    // of permissions.
    return ::stat(file().c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
  }
  QTemporaryDir dir;
};

TEST_F(StoredSignIn, TokenGoesToTheStoreAndTheRestToTheFile) {
  MemoryCredentialStore store;
  save_auth(store, file(), {{"token", "pwa_1"}, {"email", "a@b.c"}});
  EXPECT_EQ(file_json(), (Json{{"email", "a@b.c"}}));
  EXPECT_EQ(file_mode(), 0600u);
  // The caller gets back the same record it saved and cannot tell that it was kept in two places.
  EXPECT_EQ(load_auth(store, file()), (Json{{"token", "pwa_1"}, {"email", "a@b.c"}}));

  clear_auth(store, file());
  EXPECT_FALSE(fs::exists(file()));
  // With nothing stored the result is an empty object, not null, so callers can look up keys in it
  // directly.
  EXPECT_EQ(load_auth(store, file()), Json::object());
}

// The older file was readable by everyone; its rewrite is not.
TEST_F(StoredSignIn, PlainTextTokenOfAnOlderFileMovesIntoTheStore) {
  // The unnamed stream is closed at the end of the statement, so the text is on disk before
  // load_auth reads it.
  std::ofstream(file()) << R"({"token": "pwa_old", "email": null})";
  fs::permissions(file(), fs::perms(0644));
  MemoryCredentialStore store;
  // Loading also writes: the token moves into the store, and the file is rewritten without it and
  // with mode 0600. The null e-mail has to survive the rewrite.
  EXPECT_EQ(load_auth(store, file()), (Json{{"token", "pwa_old"}, {"email", nullptr}}));
  EXPECT_EQ(file_json(), (Json{{"email", nullptr}}));
  EXPECT_EQ(file_mode(), 0600u);
  EXPECT_EQ(store.read("auth_token").value, "pwa_old");
  // The file no longer holds the token, so this second load has to take it from the store.
  EXPECT_EQ(load_auth(store, file())["token"], "pwa_old");
}

TEST_F(StoredSignIn, WithoutACredentialStoreTheSignInLastsForThisRunOnly) {
  MemoryCredentialStore missing(false);
  {
    // The wrapper holds the token itself when the store behind it is missing, so the token is gone
    // once this block ends.
    RunFallbackCredentialStore this_run(missing);
    save_auth(this_run, file(), {{"token", "pwa_1"}, {"email", "a@b.c"}});
    EXPECT_EQ(load_auth(this_run, file())["token"], "pwa_1");
    // The raw text is searched, not the parsed JSON, so the token would be found under whatever
    // key it had been written.
    std::ifstream in(file());
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find("pwa_1"), std::string::npos);
  }
  RunFallbackCredentialStore next_run(missing);
  // The record was saved with an e-mail, yet without a token the whole result is empty: an e-mail
  // alone is not a sign-in.
  EXPECT_EQ(load_auth(next_run, file()), Json::object());
}

TEST_F(StoredSignIn, UnreadableRecordsGiveAnEmptyRecord) {
  MemoryCredentialStore store;
  // Broken JSON, an array, a bare text, and an object whose token is a number: each must load as
  // empty and must not throw.
  for (const char* content : {"{broken", "[1, 2]", "\"text\"", "{\"token\": 42}"}) {
    std::ofstream(file()) << content;
    EXPECT_EQ(load_auth(store, file()), Json::object()) << content;
  }
  // file() is an ordinary file by now, so a path below it cannot be opened at all.
  EXPECT_EQ(load_auth(store, file() / "missing"), Json::object());
}

TEST(StoredSignInPaths, LivesInTheDataDirectory) {
  EXPECT_EQ(auth_path(), config::appdata() / "auth.json");
}

// ---- the real credential store (a Secret Service in a private D-Bus session) -----------------

class Keychain : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no keychain is touched without the
    // variable.
    if (!std::getenv("PELLWYN_KEYCHAIN_TEST")) GTEST_SKIP() << "needs a Secret Service session";
  }
};

TEST_F(Keychain, StoresReadsAndRemovesATokenFromAnyThread) {
  KeychainCredentialStore keychain("Pellwyn-test");
  EXPECT_EQ(keychain.write("k", "pwa_secret"), CredentialStore::Status::Ok);
  auto read = keychain.read("k");
  EXPECT_EQ(read.status, CredentialStore::Status::Ok);
  EXPECT_EQ(read.value, "pwa_secret");

  CredentialStore::Result from_worker;
  // The read runs on a plain thread. The join makes its result visible here, so from_worker needs
  // no lock.
  std::thread worker([&] { from_worker = keychain.read("k"); });
  worker.join();
  EXPECT_EQ(from_worker.value, "pwa_secret");

  EXPECT_EQ(keychain.remove("k"), CredentialStore::Status::Ok);
  // A removed key reports NotFound, so callers can tell "nothing stored" from a working read.
  EXPECT_EQ(keychain.read("k").status, CredentialStore::Status::NotFound);
}

TEST_F(Keychain, StoredSignInRoundTripsThroughTheSystemStore) {
  QTemporaryDir dir;
  fs::path file = fs::path(dir.path().toStdString()) / "auth.json";
  std::ofstream(file) << R"({"token": "pwa_plain", "email": "a@b.c"})";
  KeychainCredentialStore keychain("Pellwyn-test");
  // The same move out of a plain text file as with the memory store, this time into the system's
  // store.
  EXPECT_EQ(load_auth(keychain, file)["token"], "pwa_plain");
  EXPECT_EQ(keychain.read("auth_token").value, "pwa_plain");
  EXPECT_FALSE(config::load_json(file, Json()).contains("token"));
  // Clearing has to reach the system store as well as the file, and it leaves no auth_token entry
  // behind for the next run.
  clear_auth(keychain, file);
  EXPECT_EQ(keychain.read("auth_token").status, CredentialStore::Status::NotFound);
}

}  // namespace
}  // namespace pellwyn
