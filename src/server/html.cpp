/*
 * Builds the text of the service's web pages and recognises the desktop program's loopback
 * address. page wraps a heading and a body in the fixed layout; it passes the heading through
 * html_escape but inserts the body unchanged, so callers escape any outside text they put there.
 * Nothing is kept between calls.
 */
#include "server/html.h"

namespace pellwyn::server {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Working in one pass means an "&" added by a replacement is not escaped again: "<" becomes
  // "&lt;", not "&amp;lt;".
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string page(std::string_view heading, std::string_view body_html) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<meta name=\"referrer\" content=\"no-referrer\">"
      "<title>Pellwyn</title><style>"
      "body{background:#07090d;margin:0;color:#e8d5a3;font:16px/1.6 system-ui,sans-serif}"
      "main{max-width:420px;margin:12vh auto 0;padding:0 24px}"
      "h1{font:600 28px Georgia,serif;color:#d4af6a;text-align:center}"
      "p{color:#9aa4b2}.error{color:#e07a6a}a{color:#d4af6a}"
      "label{display:block;margin-top:14px}"
      "input{width:100%;box-sizing:border-box;padding:8px;margin-top:4px;background:#11151c;"
      "color:#e8d5a3;border:1px solid #2a3140;border-radius:4px;font-size:16px}"
      "button{margin-top:20px;width:100%;padding:10px;background:#d4af6a;color:#07090d;border:0;"
      "border-radius:4px;font-weight:600;font-size:16px;cursor:pointer}"
      "</style></head><body><main><h1>Pellwyn</h1><h2>";
  out += html_escape(heading);
  out += "</h2>";
  out += body_html;
  out += "</main></body></html>\n";
  return out;
}

bool is_desktop_callback(std::string_view uri) {
  constexpr std::string_view HOSTS[] = {"http://127.0.0.1:", "http://localhost:"};
  for (const std::string_view host : HOSTS) {
    if (uri.substr(0, host.size()) != host) continue;
    std::string_view rest = uri.substr(host.size());
    std::size_t digits = 0;
    long port = 0;
    // Stopping at six digits keeps port at 999999 or less, so it cannot overflow, while still
    // letting 65536 and above be seen as too large.
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9' && digits < 6) {
      port = port * 10 + (rest[digits] - '0');
      ++digits;
    }
    // The digits test must come first, since rest may be empty and rest[0] would then be out of
    // bounds.
    if (digits == 0 || rest[0] == '0' || port > 65535) return false;
    return rest.substr(digits) == "/callback";
  }
  return false;
}

}  // namespace pellwyn::server
