/*
 * Turns requests into responses: dispatch asks the router for a handler, runs it, and converts any
 * exception it throws into an error answer. Handlers build their replies with the response helpers
 * here, and the form and percent functions translate URL-encoded text. Routes are searched in the
 * order they were added, and a match points into the router, which must outlive it.
 */
#include "server/http.h"

#include <exception>

#include "server/database.h"
#include "server/log.h"

namespace pellwyn::server {

std::string Request::param(const std::string& key) const {
  const auto it = query.find(key);
  return it == query.end() ? std::string() : it->second;
}

Response json_response(int status, const Json& body) {
  Response r;
  r.status = status;
  // The replace mode swaps invalid UTF-8 for U+FFFD; the default mode would throw. That matters
  // for error answers too, since dispatch builds some of them outside its try block.
  r.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  return r;
}

Response error_response(int status, std::string_view message) {
  return json_response(status, Json{{"message", message}});
}

Response html_response(int status, std::string body) {
  Response r;
  r.status = status;
  r.content_type = "text/html; charset=utf-8";
  r.body = std::move(body);
  // A sign-in page must not be framed by another site (clickjacking), cached, or name its
  // address (a reset token) to anything it links to. Browsers check form-action against the
  // redirect after a form too, so the program's loopback listener is allowed there.
  r.headers = {{"X-Frame-Options", "DENY"},
               {"Referrer-Policy", "no-referrer"},
               {"Cache-Control", "no-store"},
               {"Content-Security-Policy",
                "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'; "
                "base-uri 'none'; form-action 'self' http://127.0.0.1:* http://localhost:*"}};
  return r;
}

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// An escape that is cut short or has bad digits stays as written, so "100%" is unchanged. Decoded
// bytes are not looked at again: "%2B" gives "+" even when plus_is_space is set, and "%2541" gives
// "%41".
std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(c == '+' && plus_is_space ? ' ' : c);
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  static const char* HEX = "0123456789ABCDEF";
  std::string out;
  // unsigned char keeps c >> 4 within 0 to 15 for bytes above 0x7f: "é" becomes "%C3%A9". A space
  // becomes "%20", not "+".
  for (const unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(HEX[c >> 4]);
      out.push_back(HEX[c & 15]);
    }
  }
  return out;
}

std::map<std::string, std::string> parse_form(std::string_view text) {
  std::map<std::string, std::string> out;
  while (!text.empty()) {
    // Splitting happens before decoding, so an encoded "&" or "=" inside a value does not break
    // the pair.
    const std::size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    std::string key = percent_decode(pair.substr(0, eq));
    std::string value =
        eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
    // emplace leaves an existing key alone, so the first of duplicates wins: "a=1&a=2" gives "1".
    out.emplace(std::move(key), std::move(value));
  }
  return out;
}

void Router::add(std::string method, std::string path, Handler handler, Runs runs) {
  routes_.push_back({std::move(method), std::move(path), std::move(handler), runs});
}

Router::Match Router::find(std::string_view method, std::string_view path) const {
  Match m;
  for (const Route& r : routes_) {
    if (r.path != path) continue;
    // Set before the method is compared, so a known path with the wrong method leaves an empty
    // handler but lets dispatch answer 405 instead of 404.
    m.path_known = true;
    if (r.method == method || (method == "HEAD" && r.method == "GET")) {
      m.handler = &r.handler;
      m.runs = r.runs;
      return m;
    }
  }
  return m;
}

Response dispatch(const Router& router, const Request& request) {
  const Router::Match m = router.find(request.method, request.path);
  if (!m.handler)
    return m.path_known ? error_response(405, "Method not allowed.")
                        : error_response(404, "Not found.");
  // DatabaseError derives from std::runtime_error, so its catch must stand ahead of the
  // std::exception one or storage failures would lose their 503.
  try {
    return (*m.handler)(request);
  } catch (const DatabaseError& e) {
    // The store failing is our fault, not the client's: say so, and let it retry.
    qCWarning(log()) << "storage failed for" << request.path.c_str() << ":" << e.what();
    return error_response(503, "The service is unavailable; try again shortly.");
  } catch (const std::exception& e) {
    qCWarning(log()) << "handler for" << request.path.c_str() << "failed:" << e.what();
  } catch (...) {
    qCWarning(log()) << "handler for" << request.path.c_str() << "failed";
  }
  // Reached only after one of the last two catches; the exception's text goes to the log, while
  // the client gets this fixed message.
  return error_response(400, "The request could not be handled.");
}

}  // namespace pellwyn::server
