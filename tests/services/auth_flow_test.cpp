#include "services/auth_flow.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <thread>

namespace pellwyn {
namespace {

using namespace std::chrono_literals;

TEST(DesktopLoginUrl, EncodesTheRedirectAndTheProvider) {
  EXPECT_EQ(desktop_login_url("https://svc.example/", "http://127.0.0.1:54321/callback"),
            "https://svc.example/auth/desktop?redirect_uri=http%3A%2F%2F127.0.0.1%3A54321%2Fcallback");
  EXPECT_EQ(desktop_login_url("https://svc.example", "http://127.0.0.1:1/callback", "go ogle&x"),
            "https://svc.example/auth/desktop?redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fcallback"
            "&provider=go%20ogle%26x");
}

TEST(AcceptedToken, NeedsOneOfTheServicePrefixesAndPlainCharacters) {
  const std::string account(account_token_prefix()), desktop(desktop_key_prefix());
  EXPECT_TRUE(is_accepted_token(account + "abc123"));
  EXPECT_TRUE(is_accepted_token(desktop + "xyz"));
  EXPECT_FALSE(is_accepted_token(""));
  EXPECT_FALSE(is_accepted_token(account));  // nothing after the prefix
  EXPECT_FALSE(is_accepted_token("x" + account + "abc"));
  EXPECT_FALSE(is_accepted_token(account + "a\r\nX-Injected: 1"));
  EXPECT_FALSE(is_accepted_token(account + "a b"));
}

// A browser that follows the sign-in to its end: the requests it makes are the test's.
class Loopback : public ::testing::Test {
 protected:
  httplib::Result get(const std::string& target) {
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(5, 0);
    return client.Get(target.c_str());
  }
  std::string opened;
  LoopbackAuthServer server{[this](const std::string& url) {
    opened = url;
    return true;
  }};
};

TEST_F(Loopback, ATokenFromTheServingThreadEndsTheWaitAndStrayRequestsDoNot) {
  EXPECT_GT(server.port(), 0);
  EXPECT_EQ(server.redirect_uri(), "http://127.0.0.1:" + std::to_string(server.port()) + "/callback");
  std::string url = server.open_browser("https://svc.example");
  EXPECT_EQ(url, opened);
  EXPECT_EQ(url, desktop_login_url("https://svc.example", server.redirect_uri(), "google"));

  for (const char* stray : {"/", "/favicon.ico", "/callback/extra", "/callbackx?token=pwa_1"}) {
    auto res = get(stray);
    ASSERT_TRUE(res) << stray;
    EXPECT_EQ(res->status, 404) << stray;
  }
  EXPECT_EQ(server.wait(100ms), "");  // still waiting

  const std::string token = std::string(account_token_prefix()) + "tok-9";
  auto waited = std::async(std::launch::async, [&] { return server.wait(10s); });
  auto res = get("/callback?token=" + token + "&token=" + std::string(account_token_prefix()) + "second");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size()));
  EXPECT_NE(res->body.find("<title>Pellwyn</title>"), std::string::npos);
  EXPECT_NE(res->body.find("You're signed in. Close this tab and return to Pellwyn."), std::string::npos);
  EXPECT_NE(res->body.find("#07090d"), std::string::npos);
  ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waited.get(), token);
  server.close();
}

TEST_F(Loopback, CallbacksWithoutAnAcceptedTokenEndTheWaitEmpty) {
  server.start();
  for (const std::string& target : std::vector<std::string>{"/callback", "/callback?token=", "/callback?token=wrong_abc", "/callback?%zz&&=&token",
        "/callback?token=" + std::string(account_token_prefix()) + "a%0D%0Ab"}) {
    auto res = get(target);
    ASSERT_TRUE(res) << target;
    EXPECT_EQ(res->status, 200) << target;
    EXPECT_NE(res->body.find("That sign-in did not complete. Return to Pellwyn and try again."),
              std::string::npos);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.wait(10s), "") << target;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }
}

TEST_F(Loopback, CancelFromAnotherThreadEndsAPendingWait) {
  server.start();
  std::thread ui([&] {
    std::this_thread::sleep_for(100ms);
    server.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(server.wait(30s), "");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ui.join();
}

TEST_F(Loopback, TimeOutReturnsWhateverArrived) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(server.wait(150ms), "");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
}

TEST(LoopbackClose, ClosesTheSocketWhetherOrNotItServed) {
  for (bool served : {false, true}) {
    int port;
    {
      LoopbackAuthServer server([](const std::string&) { return true; });
      port = server.port();
      if (served) server.open_browser("https://svc.example");
      server.close();
      server.close();
      httplib::Client client("127.0.0.1", port);
      client.set_connection_timeout(1, 0);
      EXPECT_FALSE(client.Get("/callback")) << "served " << served;
    }
  }
}

}  // namespace
}  // namespace pellwyn
