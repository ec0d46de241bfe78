#pragma once
// Browser sign-in: the service's website signs the user in and redirects the browser to a
// one-shot HTTP listener on the loopback interface, which takes the token from the query.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace pellwyn::platform {
class LoopbackSocket;
}

namespace pellwyn {

inline constexpr std::string_view CALLBACK_PATH = "/callback";

// The tokens the service hands out start with one of these (build settings).
std::string_view account_token_prefix();
std::string_view desktop_key_prefix();
// True when `token` is one the service could have issued: one of the two prefixes followed by
// visible ASCII only (it travels on in an HTTP header).
bool is_accepted_token(std::string_view token);

// base URL (trailing "/" dropped) + "/auth/desktop?redirect_uri=" + the percent-encoded URI
// (only letters, digits, "-", ".", "_", "~" stay), then "&provider=" + provider and
// "&state=" + state, each when given, encoded the same way.
std::string desktop_login_url(std::string_view base_url, std::string_view redirect_uri,
                              std::string_view provider = "", std::string_view state = "");

// One sign-in attempt: construct (binds 127.0.0.1 on a port the system picks), open_browser,
// wait, close. Then discard it.
//
// Each listener makes a random `state` that travels with the sign-in URL and must come back
// with the callback: a callback without it (another local process that found the port) is
// answered 400 and the wait goes on. One thread serves every connection without blocking on any,
// and a request must arrive whole within two seconds of its connection, so idle or trickling
// clients cannot keep the browser's callback waiting.
//
// Threads: the serving thread (started by open_browser or start) stores the token and signals
// "done"; one caller thread blocks in wait(); any other thread (the UI) may call cancel().
// close() may come from any thread (it ends a pending wait() too); the destructor closes and
// must not run while another thread is still inside wait().
class LoopbackAuthServer {
 public:
  using UrlOpener = std::function<bool(const std::string& url)>;

  // Throws std::runtime_error carrying the system's error text when no port can be bound.
  // `open_url` opens a URL in the user's browser; the default asks the desktop (needs a
  // QGuiApplication).
  explicit LoopbackAuthServer(UrlOpener open_url = {});
  ~LoopbackAuthServer();
  LoopbackAuthServer(const LoopbackAuthServer&) = delete;
  LoopbackAuthServer& operator=(const LoopbackAuthServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:{port}/callback"
  std::string redirect_uri() const;
  // This sign-in's state (32 hexadecimal digits).
  const std::string& state() const { return state_; }

  // Builds the sign-in URL, starts serving if not yet, asks the desktop to open the URL.
  // Returns the URL.
  std::string open_browser(std::string_view base_url, std::string_view provider = "google");
  // Starts the serving thread if it is not running (open_browser does this).
  void start();
  // Blocks until "done" (a callback, cancel, close) or the time-out; returns the accepted token,
  // empty when none arrived.
  std::string wait(std::chrono::milliseconds timeout = std::chrono::seconds(300));
  // Ends a pending wait() at once. Any thread.
  void cancel();
  // Signals "done", stops serving (started or not) and closes the socket. Idempotent.
  void close();

 private:
  void signal_done();
  void serve();  // the serving thread
  std::string answer(std::string_view request_line);

  std::unique_ptr<platform::LoopbackSocket> socket_;  // used by the serving thread only
  UrlOpener open_url_;
  const std::string state_;
  int port_ = 0;
  std::thread serving_;
  std::mutex serving_mutex_;  // guards serving_ start/join and closed_
  bool closed_ = false;
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;  // guards token_ and done_
  std::condition_variable done_cv_;
  bool done_ = false;
  std::string token_;
};

}  // namespace pellwyn
