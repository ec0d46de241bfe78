/*
 * Signs the user in through the browser and catches the token on a loopback port. open_browser
 * starts the serving thread and opens a URL that carries the redirect address and a random state.
 * serve gathers each connection's bytes until the headers are complete and passes the request line
 * to answer, which checks path, method and state before it looks at the token. A callback with the
 * right state stores an accepted token and signals done, which releases wait. close ends the wait,
 * joins the thread and only then destroys the socket.
 */
#include "services/auth_flow.h"

#include <QDesktopServices>
#include <QRandomGenerator>
#include <QString>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

#include "core/logging.h"
#include "net/http_client.h"
#include "platform/loopback_socket.h"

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

// The message goes into the HTML unescaped, so pass only fixed texts, not anything taken from a
// request.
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

// Connections kept open at once; past this the oldest is dropped for a newcomer.
constexpr std::size_t MAX_CONNECTIONS = 256;
// A request must have arrived whole this long after its connection opened. A browser sends its
// callback the moment it connects; a client that trickles or says nothing is dropped.
constexpr auto REQUEST_TIME = std::chrono::seconds(2);
// Longer requests than this are not callbacks.
constexpr std::size_t MAX_REQUEST_BYTES = 8192;
// How often the serving loop looks whether it should stop.
constexpr auto STOP_CHECK = std::chrono::milliseconds(200);

// Each line in extra_headers must bring its own "\r\n", as the next header is appended straight
// after it.
std::string http_answer(int status, std::string_view reason, std::string_view content_type,
                        std::string_view body, std::string_view extra_headers = "") {
  std::string out = "HTTP/1.0 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  out += "Content-Type: " + std::string(content_type) + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += extra_headers;
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

// Returns -1 for a character that is not a hexadecimal digit, which percent_decode uses to spot a
// broken escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "a%2Fb+c" becomes "a/b c". A broken or cut-off escape, such as "%zz" or a final "%4", is copied
// as it stands.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The first value of `key` in a query string, decoded; empty when absent.
std::string query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    // Pairs are split before decoding, so an encoded "&" or "=" stays inside its value: for key
    // "token", "state=ab&token=x%26y" gives "x&y".
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    if (percent_decode(pair.substr(0, eq)) == key)
      return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// A random text no other process can guess, tying a callback to the sign-in that started it.
std::string random_state() {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string state;
  for (int i = 0; i < 4; ++i) {
    // Four 32-bit words from the system's secure generator give 8 digits each, 32 in all. Shifting
    // from 28 down to 0 puts the highest digit first, so 0x1A2B3C4D adds "1a2b3c4d".
    const quint32 word = QRandomGenerator::system()->generate();
    for (int shift = 28; shift >= 0; shift -= 4) state += HEX[(word >> shift) & 0xF];
  }
  return state;
}

}  // namespace

std::string_view account_token_prefix() { return PELLWYN_ACCOUNT_TOKEN_PREFIX; }
std::string_view desktop_key_prefix() { return PELLWYN_DESKTOP_KEY_PREFIX; }

bool is_accepted_token(std::string_view token) {
  auto has_prefix = [&](std::string_view prefix) {
    // An empty prefix is skipped because it would match any token, and a token that is nothing but
    // the prefix is refused.
    return !prefix.empty() && token.size() > prefix.size() &&
           token.substr(0, prefix.size()) == prefix;
  };
  if (!has_prefix(account_token_prefix()) && !has_prefix(desktop_key_prefix())) return false;
  // Refuses spaces, control characters and non-ASCII bytes. Where char is signed, bytes from 0x80
  // up are negative and fail the first test; where it is unsigned they fail the second.
  for (char c : token)
    if (c <= ' ' || c > '~') return false;
  return true;
}

std::string desktop_login_url(std::string_view base_url, std::string_view redirect_uri,
                              std::string_view provider, std::string_view state) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  std::string url =
      std::string(base_url) + "/auth/desktop?redirect_uri=" + net::url_encode(redirect_uri);
  if (!provider.empty()) url += "&provider=" + net::url_encode(provider);
  if (!state.empty()) url += "&state=" + net::url_encode(state);
  return url;
}

LoopbackAuthServer::LoopbackAuthServer(UrlOpener open_url)
    : socket_(std::make_unique<platform::LoopbackSocket>()),
      open_url_(open_url ? std::move(open_url) : UrlOpener(open_in_desktop)),
      state_(random_state()) {
  // Copied out so that port() and redirect_uri() need not touch socket_, which the serving thread
  // uses and close destroys.
  port_ = socket_->port();
}

LoopbackAuthServer::~LoopbackAuthServer() { close(); }

std::string LoopbackAuthServer::redirect_uri() const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(CALLBACK_PATH);
}

void LoopbackAuthServer::start() {
  std::lock_guard lock(serving_mutex_);
  // At most one serving thread is ever started, and none after close, when there is no socket left
  // to serve.
  if (closed_ || serving_.joinable()) return;
  serving_ = std::thread([this] { serve(); });
}

std::string LoopbackAuthServer::open_browser(std::string_view base_url, std::string_view provider) {
  std::string url = desktop_login_url(base_url, redirect_uri(), provider, state_);
  // Serving starts before the browser opens, so a quick callback finds a reader. The URL is
  // returned even when opening fails.
  start();
  if (!open_url_(url))
    qCWarning(logging::services()) << "The desktop could not open the browser for sign-in";
  return url;
}

void LoopbackAuthServer::serve() {
  struct Pending {
    std::string bytes;
    std::chrono::steady_clock::time_point deadline;
  };
  std::map<platform::LoopbackSocket::Id, Pending> pending;
  while (!stopping_.load()) {
    for (auto& seen : socket_->wait(STOP_CHECK, MAX_CONNECTIONS)) {
      if (seen.closed) {
        pending.erase(seen.id);
        continue;
      }
      auto [it, fresh] = pending.try_emplace(seen.id);
      // Set only when the connection is first seen; later bytes do not extend it, so sending
      // slowly gains no time.
      if (fresh) it->second.deadline = std::chrono::steady_clock::now() + REQUEST_TIME;
      it->second.bytes += seen.bytes;
      std::string& bytes = it->second.bytes;
      // A blank line ends the headers, with bare "\n" line ends accepted too. Whatever follows it
      // is ignored.
      const std::size_t end = bytes.find("\r\n\r\n");
      if (end == std::string::npos && bytes.find("\n\n") == std::string::npos) {
        // The limit is tested only while the headers are incomplete, so it caps what an unfinished
        // request can pile up in memory.
        if (bytes.size() > MAX_REQUEST_BYTES) {
          socket_->send_and_close(
              seen.id, http_answer(431, "Request Header Fields Too Large", "text/plain", ""));
          pending.erase(it);
        }
        continue;
      }
      // Both terminators contain "\n", so the search finds one; answer strips the "\r" that may
      // remain.
      socket_->send_and_close(seen.id, answer(bytes.substr(0, bytes.find('\n'))));
      pending.erase(it);
    }
    const auto now = std::chrono::steady_clock::now();
    // Runs after each batch of events, so overdue connections go even while others stay busy.
    // erase returns the next entry, which keeps the iterator valid.
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->second.deadline <= now) {
        socket_->drop(it->first);
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
  }
}

std::string LoopbackAuthServer::answer(std::string_view request_line) {
  if (!request_line.empty() && request_line.back() == '\r') request_line.remove_suffix(1);
  // "METHOD TARGET VERSION"
  const std::size_t first = request_line.find(' ');
  // The target lies between the first and the last space. "GET /callback" has just one, so first
  // and last are both 3 and the answer is 400.
  const std::size_t last = request_line.rfind(' ');
  if (first == std::string_view::npos || last <= first)
    return http_answer(400, "Bad Request", "text/plain", "");
  const std::string_view method = request_line.substr(0, first);
  const std::string_view target = request_line.substr(first + 1, last - first - 1);
  const std::size_t q = target.find('?');
  const std::string_view path = target.substr(0, q);
  const std::string_view query = q == std::string_view::npos ? "" : target.substr(q + 1);
  if (path != CALLBACK_PATH) return http_answer(404, "Not Found", "text/plain", "Not Found");
  // Only a browser's GET may end the sign-in.
  if (method != "GET")
    return http_answer(405, "Method Not Allowed", "text/plain", "", "Allow: GET\r\n");
  // A callback that does not carry this sign-in's own state comes from someone else: it may
  // not hand us a token, and the real one may still come.
  if (query_value(query, "state") != state_) {
    qCWarning(logging::services()) << "A sign-in callback without this sign-in's state was refused";
    return http_answer(400, "Bad Request", "text/html; charset=utf-8", page(NOT_COMPLETED));
  }
  const std::string token = query_value(query, "token");
  const bool accepted = is_accepted_token(token);
  if (accepted) {
    // The lock ends with this block because signal_done takes the same mutex. The token is stored
    // before done is signalled, so a released wait finds it.
    std::lock_guard lock(mutex_);
    token_ = token;
  }
  // Signalled for a refused token as well: wait then returns empty at once instead of running to
  // its time-out.
  signal_done();
  return http_answer(200, "OK", "text/html; charset=utf-8",
                     page(accepted ? SIGNED_IN : NOT_COMPLETED));
}

std::string LoopbackAuthServer::wait(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The condition is tested before sleeping, so a callback or cancel that came before wait is not
  // lost. done_ is never set back, which limits the object to one attempt.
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

// Only the wait ends here; the thread and the socket live on until close.
void LoopbackAuthServer::cancel() { signal_done(); }

void LoopbackAuthServer::close() {
  // Comes before the join, so a caller blocked in wait need not sit through the serving thread's
  // shutdown.
  signal_done();
  std::lock_guard lock(serving_mutex_);
  if (closed_) return;
  closed_ = true;
  stopping_ = true;
  // The serving thread uses socket_, so it has to finish before the reset. It never takes
  // serving_mutex_, so joining under that lock cannot deadlock, and a second caller of close waits
  // until the first is through.
  if (serving_.joinable()) serving_.join();
  socket_.reset();  // the listening socket and every connection close here
}

}  // namespace pellwyn
