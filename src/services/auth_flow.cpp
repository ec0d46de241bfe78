#include "services/auth_flow.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <vector>

#include "core/logging.h"
#include "net/http_client.h"

#ifndef PELLWYN_ACCOUNT_TOKEN_PREFIX
#error "PELLWYN_ACCOUNT_TOKEN_PREFIX must be defined by the build"
#endif
#ifndef PELLWYN_DESKTOP_KEY_PREFIX
#error "PELLWYN_DESKTOP_KEY_PREFIX must be defined by the build"
#endif

namespace pellwyn {

namespace {

constexpr const char* SIGNED_IN = "You're signed in. Close this tab and return to Pellwyn.";
constexpr const char* NOT_COMPLETED =
    "That sign-in did not complete. Return to Pellwyn and try again.";

std::string page(const char* message) {
  return std::string(
             "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Pellwyn</title></head>"
             "<body style=\"margin:0;background:#07090d;color:#e8d5a3;"
             "font:16px/1.6 system-ui,-apple-system,'Segoe UI',Roboto,sans-serif\">"
             "<div style=\"max-width:420px;margin:18vh auto 0;padding:0 24px;text-align:center\">"
             "<h1 style=\"margin:0;font:600 28px/1.2 Georgia,'Times New Roman',serif;"
             "color:#d4af6a\">Pellwyn</h1>"
             "<p style=\"margin:18px 0 0;color:#9aa4b2\">") +
         message + "</p></div></body></html>\n";
}

bool open_in_desktop(const std::string& url) {
  return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

// Connections served at once. Each gets a thread of its own, made when first needed; past the
// cap the accept loop waits until one ends, and newcomers wait in the system's backlog.
constexpr std::size_t MAX_CONNECTIONS = 32;
// How long a connection may stay silent, before its request and between its bytes. A browser
// sends its callback the moment it connects; what sends nothing is dropped within this.
constexpr int SILENCE_MS = 1000;

// The listener's workers. A slow or idle client holds only its own thread, so a crowd of them
// cannot keep the browser's callback out: it is read as soon as it arrives.
class ConnectionPool : public httplib::TaskQueue {
 public:
  explicit ConnectionPool(std::size_t max) : max_(max) {}
  ~ConnectionPool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return load_ < max_ || stopping_; });
    ++load_;
    tasks_.push_back(std::move(fn));
    if (idle_ > 0) {
      --idle_;
      work_.notify_one();
    } else {
      workers_.emplace_back([this] { work(); });
    }
  }

  // After the accept loop has ended: the queued connections are closed by their tasks (the
  // server no longer serves them), then every worker is joined.
  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ && workers_.empty()) return;
      stopping_ = true;
    }
    work_.notify_all();
    room_.notify_all();
    for (std::thread& t : workers_)
      if (t.joinable()) t.join();
    std::lock_guard lock(mutex_);
    workers_.clear();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return !tasks_.empty() || stopping_; });
      if (tasks_.empty()) return;
      std::function<void()> fn = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      fn();
      lock.lock();
      --load_;
      ++idle_;
      room_.notify_one();
    }
  }

  const std::size_t max_;
  std::mutex mutex_;
  std::condition_variable work_;  // a task is queued, or the pool stops
  std::condition_variable room_;  // a connection ended
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> workers_;
  std::size_t load_ = 0;  // connections queued or being served
  std::size_t idle_ = 0;  // workers waiting for a task
  bool stopping_ = false;
};

}  // namespace

std::string_view account_token_prefix() { return PELLWYN_ACCOUNT_TOKEN_PREFIX; }
std::string_view desktop_key_prefix() { return PELLWYN_DESKTOP_KEY_PREFIX; }

bool is_accepted_token(std::string_view token) {
  auto has_prefix = [&](std::string_view prefix) {
    return !prefix.empty() && token.size() > prefix.size() && token.substr(0, prefix.size()) == prefix;
  };
  if (!has_prefix(account_token_prefix()) && !has_prefix(desktop_key_prefix())) return false;
  for (char c : token)
    if (c <= ' ' || c > '~') return false;
  return true;
}

std::string desktop_login_url(std::string_view base_url, std::string_view redirect_uri,
                              std::string_view provider) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  std::string url = std::string(base_url) + "/auth/desktop?redirect_uri=" + net::url_encode(redirect_uri);
  if (!provider.empty()) url += "&provider=" + net::url_encode(provider);
  return url;
}

LoopbackAuthServer::LoopbackAuthServer(UrlOpener open_url)
    : server_(std::make_unique<httplib::Server>()),
      open_url_(open_url ? std::move(open_url) : UrlOpener(open_in_desktop)) {
  // One request per connection, no request log; silent connections are dropped quickly.
  server_->new_task_queue = [] { return new ConnectionPool(MAX_CONNECTIONS); };
  server_->set_keep_alive_max_count(1);
  server_->set_keep_alive_timeout(SILENCE_MS / 1000);
  server_->set_read_timeout(std::chrono::milliseconds(SILENCE_MS));
  server_->set_idle_interval(0, 200000);
  server_->set_payload_max_length(1024);  // a callback has no body
  server_->Get(std::string(CALLBACK_PATH), [this](const httplib::Request& req, httplib::Response& res) {
    // The routes for GET take HEAD as well; only a browser's GET may end the sign-in.
    if (req.method != "GET") {
      res.status = 405;
      res.set_header("Allow", "GET");
      return;
    }
    std::string token = req.get_param_value("token");
    bool accepted = is_accepted_token(token);
    if (accepted) {
      std::lock_guard lock(mutex_);
      token_ = token;
    }
    res.set_content(page(accepted ? SIGNED_IN : NOT_COMPLETED), "text/html; charset=utf-8");
    signal_done();
  });
  errno = 0;
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) {
    int err = errno;
    throw std::runtime_error(err ? std::strerror(err) : "the system refused a loopback port");
  }
}

LoopbackAuthServer::~LoopbackAuthServer() { close(); }

std::string LoopbackAuthServer::redirect_uri() const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(CALLBACK_PATH);
}

void LoopbackAuthServer::start() {
  std::lock_guard lock(serving_mutex_);
  if (closed_ || serving_.joinable()) return;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  serving_ = std::thread([server = server_.get(), ended] {
    server->listen_after_bind();
    ended->store(true);
  });
  // stop() only takes effect once the loop runs; wait for it so close() can never miss it.
  while (!server_->is_running() && !ended->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LoopbackAuthServer::open_browser(std::string_view base_url, std::string_view provider) {
  std::string url = desktop_login_url(base_url, redirect_uri(), provider);
  start();
  if (!open_url_(url))
    qCWarning(logging::services()) << "The desktop could not open the browser for sign-in";
  return url;
}

std::string LoopbackAuthServer::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  done_cv_.wait_for(lock, timeout, [this] { return done_; });
  return token_;
}

void LoopbackAuthServer::signal_done() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  done_cv_.notify_all();
}

void LoopbackAuthServer::cancel() { signal_done(); }

void LoopbackAuthServer::close() {
  signal_done();
  // The listening socket is closed only by stopping a running loop, so a listener that never
  // served is started just to be stopped.
  start();
  std::lock_guard lock(serving_mutex_);
  if (closed_) return;
  closed_ = true;
  server_->stop();
  if (serving_.joinable()) serving_.join();
}

}  // namespace pellwyn
