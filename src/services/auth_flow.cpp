#include "services/auth_flow.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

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
  // One request at a time, one request per connection, no request log.
  server_->new_task_queue = [] { return new httplib::ThreadPool(1); };
  server_->set_keep_alive_max_count(1);
  // A browser's idle pre-connection must not hold the only worker for long.
  server_->set_read_timeout(2, 0);
  server_->set_idle_interval(0, 200000);
  server_->Get(std::string(CALLBACK_PATH), [this](const httplib::Request& req, httplib::Response& res) {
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
  open_url_(url);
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
