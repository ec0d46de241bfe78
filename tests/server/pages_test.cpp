// The pages the desktop program opens in the browser, over loopback HTTP: the sign-in that
// redirects to the program's listener with the token and the state it was given, the refusals,
// and the password reset.
#include <gtest/gtest.h>

#include "raw_socket.h"
#include "server/html.h"
#include "service_fixture.h"

namespace pellwyn::server {
namespace {

using testing::body_of;
using testing::LiveService;

const std::string CALLBACK = "http://127.0.0.1:54321/callback";

std::string form(std::initializer_list<std::pair<std::string, std::string>> fields) {
  std::string out;
  for (const auto& [k, v] : fields) out += (out.empty() ? "" : "&") + k + "=" + percent_encode(v);
  return out;
}

struct PagesTest : ::testing::Test {
  LiveService live;
  httplib::Client c = live.client();
  void SetUp() override { ASSERT_FALSE(live.token_for("player@example.org").empty()); }
  httplib::Result submit(const std::string& path, const std::string& body) {
    return c.Post(path, body, "application/x-www-form-urlencoded");
  }
};

TEST_F(PagesTest, SignInRedirectsToTheListenerWithTokenAndUnchangedState) {
  const std::string state = "r4nd0m state/with+odd&chars=";
  const auto shown = c.Get("/auth/desktop?redirect_uri=" + percent_encode(CALLBACK) +
                           "&state=" + percent_encode(state));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->status, 200);
  EXPECT_NE(shown->body.find("<form method=\"post\""), std::string::npos);
  EXPECT_NE(shown->body.find("Create an account"), std::string::npos);
  EXPECT_NE(shown->body.find(html_escape(state)), std::string::npos) << "carried in the form";

  // Read raw: the HTTP client library decodes a Location header, which would hide an unescaped
  // state.
  const std::string body = form({{"email", "Player@example.org"},
                                 {"password", "correct horse"},
                                 {"redirect_uri", CALLBACK},
                                 {"state", state}});
  testing::RawSocket s(live.port());
  ASSERT_TRUE(
      s.send("POST /auth/desktop HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body));
  const std::string answer = s.read_all();
  ASSERT_EQ(answer.rfind("HTTP/1.1 303", 0), 0u) << answer;
  const std::size_t at = answer.find("\r\nLocation: ");
  ASSERT_NE(at, std::string::npos);
  const std::string to = answer.substr(at + 12, answer.find("\r\n", at + 2) - at - 12);
  ASSERT_EQ(to.rfind(CALLBACK + "?token=pwa_", 0), 0u) << to;
  const auto query = parse_form(to.substr(to.find('?') + 1));
  EXPECT_EQ(query.at("state"), state);
  const auto me =
      c.Get("/api/me", httplib::Headers{{"Authorization", "Bearer " + query.at("token")}});
  EXPECT_EQ(body_of(me)["email"], "player@example.org");
}

TEST_F(PagesTest, AnEarlierClientWithoutStateStillSignsIn) {
  const auto res =
      submit("/auth/desktop", form({{"email", "player@example.org"},
                                    {"password", "correct horse"},
                                    {"redirect_uri", "http://localhost:8123/callback"}}));
  ASSERT_EQ(res->status, 303);
  EXPECT_EQ(res->get_header_value("Location").find("state="), std::string::npos);
}

TEST_F(PagesTest, WrongPasswordShowsTheFormAgainWithoutRedirecting) {
  const auto res = submit("/auth/desktop", form({{"email", "player@example.org"},
                                                 {"password", "wrong horse"},
                                                 {"redirect_uri", CALLBACK},
                                                 {"state", "s"}}));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 401);
  EXPECT_FALSE(res->has_header("Location"));
  EXPECT_NE(res->body.find("Incorrect e-mail or password."), std::string::npos);
  EXPECT_NE(res->body.find("value=\"player@example.org\""), std::string::npos) << "kept typed";
}

TEST_F(PagesTest, ForeignReturnAddressesAreRefusedWithAPageSayingWhy) {
  for (const std::string& uri :
       std::vector<std::string>{"https://evil.example/callback", "http://127.0.0.1:54321/steal",
                                "http://127.0.0.1:54321@evil.example/callback", std::string()}) {
    const auto shown = c.Get("/auth/desktop?redirect_uri=" + percent_encode(uri));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->status, 400) << uri;
    EXPECT_NE(shown->body.find("id=\"refused\""), std::string::npos) << uri;
    EXPECT_EQ(shown->body.find("<form"), std::string::npos) << uri;
    // Posting the form by hand with a foreign address must not redirect there either.
    const auto posted = submit("/auth/desktop", form({{"email", "player@example.org"},
                                                      {"password", "correct horse"},
                                                      {"redirect_uri", uri}}));
    EXPECT_EQ(posted->status, 400) << uri;
    EXPECT_FALSE(posted->has_header("Location")) << uri;
  }
}

TEST_F(PagesTest, EchoedTextIsEscaped) {
  const std::string attack = "\"><script>alert(1)</script>";
  const auto shown = c.Get("/auth/desktop?redirect_uri=" + percent_encode(CALLBACK) +
                           "&state=" + percent_encode(attack));
  EXPECT_EQ(shown->body.find("<script>"), std::string::npos);
  const auto failed = submit("/auth/desktop", form({{"email", attack + "@example.org"},
                                                    {"password", "whatever1"},
                                                    {"redirect_uri", CALLBACK},
                                                    {"state", attack}}));
  EXPECT_EQ(failed->body.find("<script>"), std::string::npos);
}

TEST_F(PagesTest, PagesCannotBeFramedCachedOrLeakTheirAddress) {
  const std::string callback = "?redirect_uri=" + percent_encode(CALLBACK);
  for (const std::string& path :
       {"/auth/desktop" + callback, "/auth/desktop/register" + callback, std::string("/login"),
        std::string("/reset?token=pwr_x"), std::string("/auth/desktop?redirect_uri=x")}) {
    const auto res = c.Get(path);
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->get_header_value("X-Frame-Options"), "DENY") << path;
    EXPECT_EQ(res->get_header_value("Referrer-Policy"), "no-referrer") << path;
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store") << path;
    const std::string csp = res->get_header_value("Content-Security-Policy");
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << path;
    // Browsers apply form-action to the redirect after a form: the listener must be allowed.
    EXPECT_NE(csp.find("form-action 'self' http://127.0.0.1:* http://localhost:*"),
              std::string::npos)
        << path;
  }
}

TEST_F(PagesTest, GoogleSaysPlainlyItIsNotSetUp) {
  const auto shown =
      c.Get("/auth/desktop?redirect_uri=" + percent_encode(CALLBACK) + "&provider=google");
  ASSERT_EQ(shown->status, 200);
  EXPECT_NE(shown->body.find("Google sign-in is not set up on this server"), std::string::npos);
  EXPECT_NE(shown->body.find("<form"), std::string::npos) << "the e-mail form is still offered";
}

TEST_F(PagesTest, CreatingAnAccountFromThePageSignsIn) {
  const auto shown =
      c.Get("/auth/desktop/register?redirect_uri=" + percent_encode(CALLBACK) + "&state=s1");
  ASSERT_EQ(shown->status, 200);
  const auto res = submit("/auth/desktop/register", form({{"email", "new@example.org"},
                                                          {"password", "long enough"},
                                                          {"redirect_uri", CALLBACK},
                                                          {"state", "s1"}}));
  ASSERT_EQ(res->status, 303) << res->body;
  EXPECT_NE(res->get_header_value("Location").find("&state=s1"), std::string::npos);
  const auto taken = submit("/auth/desktop/register", form({{"email", "new@example.org"},
                                                            {"password", "long enough"},
                                                            {"redirect_uri", CALLBACK}}));
  EXPECT_EQ(taken->status, 409);
}

TEST_F(PagesTest, ResetLinkLeadsToANewPassword) {
  const auto help = c.Get("/login");
  ASSERT_EQ(help->status, 200);
  EXPECT_NE(help->body.find("reset link"), std::string::npos);

  const auto link = live.service->accounts().start_reset("player@example.org");
  ASSERT_TRUE(link);
  const auto shown = c.Get("/reset?token=" + percent_encode(*link));
  ASSERT_EQ(shown->status, 200);
  EXPECT_NE(shown->body.find("name=\"password\""), std::string::npos);
  const auto done = submit("/reset", form({{"token", *link}, {"password", "battery staple"}}));
  EXPECT_EQ(done->status, 200) << done->body;
  EXPECT_EQ(c.Get("/reset?token=" + percent_encode(*link))->status, 400) << "works once";
  EXPECT_EQ(
      c.Post("/api/auth/login", R"({"email":"player@example.org","password":"battery staple"})",
             "application/json")
          ->status,
      200);
}

}  // namespace
}  // namespace pellwyn::server
