/*
 * Drives the sign-in URL builder, the token check and LoopbackAuthServer, the last over real
 * sockets on 127.0.0.1. The fixture gives each test its own server, whose opener only records the
 * URL, so the test plays the browser. It begins serving with start() or open_browser(), requests
 * the callback path and reads the outcome from wait(). A callback counts only with the server's
 * own state value. Because wait() blocks, some tests run it through std::async or end it from a
 * second thread, and two tests crowd the listener with raw connections while the real callback
 * comes in.
 */
#include "services/auth_flow.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace pellwyn {
namespace {

using namespace std::chrono_literals;

TEST(DesktopLoginUrl, EncodesTheRedirectAndTheProvider) {
  // The base's trailing slash is dropped before the path is joined, and provider and state stay
  // out of the query when they are not given.
  EXPECT_EQ(
      desktop_login_url("https://svc.example/", "http://127.0.0.1:54321/callback"),
      "https://svc.example/auth/desktop?redirect_uri=http%3A%2F%2F127.0.0.1%3A54321%2Fcallback");
  // The & must become %26, or the rest of the provider would read as another query parameter.
  EXPECT_EQ(desktop_login_url("https://svc.example", "http://127.0.0.1:1/callback", "go ogle&x"),
            "https://svc.example/auth/desktop?redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fcallback"
            "&provider=go%20ogle%26x");
  // A bare + in a query is often decoded as a space. The state would then come back changed and no
  // longer match, so it travels as %2B.
  EXPECT_EQ(
      desktop_login_url("https://svc.example", "http://127.0.0.1:1/callback", "google", "5f+/"),
      "https://svc.example/auth/desktop?redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fcallback"
      "&provider=google&state=5f%2B%2F");
}

TEST(AcceptedToken, NeedsOneOfTheServicePrefixesAndPlainCharacters) {
  const std::string account(account_token_prefix()), desktop(desktop_key_prefix());
  EXPECT_TRUE(is_accepted_token(account + "abc123"));
  EXPECT_TRUE(is_accepted_token(desktop + "xyz"));
  EXPECT_FALSE(is_accepted_token(""));
  EXPECT_FALSE(is_accepted_token(account));  // nothing after the prefix
  // The prefix has to stand at the very start; finding it further on is not enough.
  EXPECT_FALSE(is_accepted_token("x" + account + "abc"));
  // The token is later sent in an Authorization header, where a line break would begin a header of
  // its own.
  EXPECT_FALSE(is_accepted_token(account + "a\r\nX-Injected: 1"));
  EXPECT_FALSE(is_accepted_token(account + "a b"));
}

// A browser that follows the sign-in to its end: the requests it makes are the test's.
class Loopback : public ::testing::Test {
 protected:
  // Each call uses a new client, so no request depends on an earlier connection. The result tests
  // false when no answer came at all, which is why callers assert it before reading the status.
  httplib::Result get(const std::string& target) {
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(5, 0);
    return client.Get(target.c_str());
  }
  // A callback as the service's page sends it: with this sign-in's state.
  std::string callback(const std::string& query) const {
    // An empty query adds no separator: "token=a" gives /callback?token=a&state=..., while ""
    // gives /callback?state=...
    return "/callback?" + query + (query.empty() ? "" : "&") + "state=" + server.state();
  }
  // Declared before the server because the server's opener writes to it; members are destroyed in
  // reverse order, so it outlives the server.
  std::string opened;
  LoopbackAuthServer server{[this](const std::string& url) {
    opened = url;
    return true;
  }};
};

TEST_F(Loopback, ATokenFromTheServingThreadEndsTheWaitAndStrayRequestsDoNot) {
  // The port is known before serving begins, so the redirect address can be built first.
  EXPECT_GT(server.port(), 0);
  EXPECT_EQ(server.redirect_uri(),
            "http://127.0.0.1:" + std::to_string(server.port()) + "/callback");
  // This also starts the serving: the requests below are answered without a call to start().
  std::string url = server.open_browser("https://svc.example");
  EXPECT_EQ(url, opened);
  EXPECT_EQ(url, desktop_login_url("https://svc.example", server.redirect_uri(), "google",
                                   server.state()));
  EXPECT_EQ(server.state().size(), 32u);
  // A second server must have another state, so the value belongs to one sign-in and is not a
  // constant.
  EXPECT_NE(server.state(), LoopbackAuthServer([](const std::string&) { return true; }).state());

  // The path has to match exactly. Even /callbackx with a token gets a 404 and leaves the wait
  // alone.
  for (const char* stray : {"/", "/favicon.ico", "/callback/extra", "/callbackx?token=pwa_1"}) {
    auto res = get(stray);
    ASSERT_TRUE(res) << stray;
    EXPECT_EQ(res->status, 404) << stray;
  }
  // A wait that runs out gives an empty string without ending the sign-in; the next wait still
  // receives the token.
  EXPECT_EQ(server.wait(100ms), "");  // still waiting

  const std::string token = std::string(account_token_prefix()) + "tok-9";
  auto waited = std::async(std::launch::async, [&] { return server.wait(10s); });
  // The query holds two token parameters, and the first one, tok-9, is the one wait() must return.
  auto res =
      get(callback("token=" + token + "&token=" + std::string(account_token_prefix()) + "second"));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(res->get_header_value("Content-Length"), std::to_string(res->body.size()));
  EXPECT_NE(res->body.find("<title>Pellwyn</title>"), std::string::npos);
  EXPECT_NE(res->body.find("You're signed in. Close this tab and return to Pellwyn."),
            std::string::npos);
  EXPECT_NE(res->body.find("#07090d"), std::string::npos);
  // Checked before get(), which would otherwise block until the wait's own ten seconds had passed.
  ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waited.get(), token);
  server.close();
}

TEST_F(Loopback, CallbacksWithoutAnAcceptedTokenEndTheWaitEmpty) {
  server.start();
  // Each target carries the right state, so it ends the sign-in even though its token is missing,
  // empty, wrongly prefixed or malformed. The last one shows that the check sees the decoded text:
  // %0D%0A has become a line break by then.
  for (const std::string& target : std::vector<std::string>{
           callback(""), callback("token="), callback("token=wrong_abc"), callback("%zz&&=&token"),
           callback("token=" + std::string(account_token_prefix()) + "a%0D%0Ab")}) {
    auto res = get(target);
    ASSERT_TRUE(res) << target;
    EXPECT_EQ(res->status, 200) << target;
    EXPECT_NE(res->body.find("That sign-in did not complete. Return to Pellwyn and try again."),
              std::string::npos);
    // An empty string is also what a time-out returns. Finishing within 1 s of a 10 s limit shows
    // that the callback ended the wait.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.wait(10s), "") << target;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  }
}

TEST_F(Loopback, OnlyAGetEndsTheWait) {
  server.start();
  const std::string target = callback("token=" + std::string(account_token_prefix()) + "head");
  httplib::Client client("127.0.0.1", server.port());
  client.set_read_timeout(5, 0);
  // HEAD and the GET below use the same target, so only the method can explain why one is refused
  // and the other accepted.
  auto head = client.Head(target.c_str());
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 405);
  EXPECT_EQ(server.wait(200ms), "");
  auto get = client.Get(target.c_str());
  ASSERT_TRUE(get);
  EXPECT_EQ(server.wait(5s), std::string(account_token_prefix()) + "head");
}

// A TCP connection to the listener from the test's side, closed with the object.
class RawConnection {
 public:
  // A non-blocking connect() can return before the handshake is done, leaving connected_ false
  // while the connection still forms. connected() therefore tells something only for blocking
  // sockets.
  RawConnection(int port, bool blocking) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (!blocking) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool connected() const { return connected_; }
  // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
  // kill the test program; with it the send just fails and this returns false.
  bool send_byte(char c) { return ::send(fd_, &c, 1, MSG_NOSIGNAL) == 1; }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

TEST_F(Loopback, SlowAndIdleClientsDoNotKeepTheCallbackOut) {
  server.start();
  // One client sends its request a byte at a time and never finishes it...
  RawConnection trickler(server.port(), true);
  ASSERT_TRUE(trickler.connected());
  std::mutex mutex;
  std::condition_variable stop_cv;
  bool stop = false;
  std::thread trickle([&] {
    const std::string slow = "GET /callback?token=" + std::string(account_token_prefix()) + "slow";
    std::unique_lock lock(mutex);
    // The index wraps to the start of the text, which holds no line end, so the request line is
    // never completed however long this runs.
    for (std::size_t i = 0; !stop; i = (i + 1) % slow.size()) {
      if (!trickler.send_byte(slow[i])) break;
      // The wait frees the mutex during the pause, so the main thread can set stop, and the
      // notification ends the pause early.
      stop_cv.wait_for(lock, 200ms, [&] { return stop; });
    }
  });
  // ...and fifty connect and say nothing.
  std::vector<std::unique_ptr<RawConnection>> idle;
  // Non-blocking, so a full accept queue cannot hold up this loop.
  for (int i = 0; i < 50; ++i)
    idle.push_back(std::make_unique<RawConnection>(server.port(), false));

  const std::string token = std::string(account_token_prefix()) + "real";
  auto waited = std::async(std::launch::async, [&] { return server.wait(30s); });
  httplib::Client browser("127.0.0.1", server.port());
  browser.set_connection_timeout(15, 0);
  browser.set_read_timeout(15, 0);
  auto res = browser.Get(callback("token=" + token).c_str());
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  stop_cv.notify_all();
  // Joined before the assertions: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable terminates the program.
  trickle.join();
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(waited.get(), token);
}

TEST_F(Loopback, ACallbackWithoutThisSignInsStateIsRefusedAndTheWaitGoesOn) {
  server.start();
  const std::string planted = std::string(account_token_prefix()) + "planted";
  // The state is absent, empty, one character too long, or wrong and placed ahead of the token.
  // Each gets a 400, and the sign-in stays open for the real callback below.
  for (const std::string& target :
       {"/callback?token=" + planted, "/callback?token=" + planted + "&state=",
        "/callback?token=" + planted + "&state=" + server.state() + "0",
        "/callback?state=x&token=" + planted}) {
    auto res = get(target);
    ASSERT_TRUE(res) << target;
    EXPECT_EQ(res->status, 400) << target;
    EXPECT_NE(res->body.find("That sign-in did not complete."), std::string::npos);
    EXPECT_EQ(server.wait(50ms), "") << target;
  }
  const std::string real = std::string(account_token_prefix()) + "real";
  auto res = get(callback("token=" + real));
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(server.wait(10s), real);
}

// More trickling clients than the listener could ever give a thread each, a byte every 0.8 s,
// and a crowd of silent ones: the browser's callback is still answered at once.
TEST_F(Loopback, ACrowdOfTricklingClientsDoesNotDelayTheCallback) {
  server.start();
  std::vector<std::unique_ptr<RawConnection>> slow, idle;
  for (int i = 0; i < 48; ++i) slow.push_back(std::make_unique<RawConnection>(server.port(), true));
  for (int i = 0; i < 100; ++i)
    idle.push_back(std::make_unique<RawConnection>(server.port(), false));
  std::mutex mutex;
  std::condition_variable stop_cv;
  bool stop = false;
  std::thread trickle([&] {
    const std::string text = "GET /callback?token=" + std::string(account_token_prefix()) + "x";
    std::unique_lock lock(mutex);
    for (std::size_t i = 0; !stop; i = (i + 1) % text.size()) {
      // One thread serves the 48 connections in turn. Failed sends are ignored, so a connection
      // the server drops does not stop the others.
      for (auto& c : slow) c->send_byte(text[i]);
      stop_cv.wait_for(lock, 800ms, [&] { return stop; });
    }
  });
  std::this_thread::sleep_for(1s);  // let every trickler be mid-request

  const std::string token = std::string(account_token_prefix()) + "crowd";
  httplib::Client browser("127.0.0.1", server.port());
  browser.set_connection_timeout(10, 0);
  browser.set_read_timeout(10, 0);
  auto res = browser.Get(callback("token=" + token).c_str());
  {
    std::lock_guard lock(mutex);
    stop = true;
  }
  stop_cv.notify_all();
  trickle.join();
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->status, 200);
  // The wait begins only after the callback was answered, so the server has to keep the token
  // until someone asks for it.
  EXPECT_EQ(server.wait(5s), token);
}

TEST_F(Loopback, CancelFromAnotherThreadEndsAPendingWait) {
  server.start();
  std::thread ui([&] {
    std::this_thread::sleep_for(100ms);
    server.cancel();
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(server.wait(30s), "");
  // Far below the 30 s limit, so it was cancel() that ended the wait and not the time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  ui.join();
}

TEST_F(Loopback, TimeOutReturnsWhateverArrived) {
  // The server is never started here; wait() must still run its full time and not return early.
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
      // Closing twice must be harmless, both after serving and when the server never served.
      server.close();
      httplib::Client client("127.0.0.1", port);
      client.set_connection_timeout(1, 0);
      // Any answer, even a 404, would make the result true, so this shows that nothing listens on
      // the port any more.
      EXPECT_FALSE(client.Get("/callback")) << "served " << served;
    }
  }
}

}  // namespace
}  // namespace pellwyn
