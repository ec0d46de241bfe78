#include "platform/arena_window.h"

#include <ostream>

namespace pellwyn::platform {

namespace {

// The title as a quoted literal, the way the diagnostic report has always shown it: single
// quotes unless the title holds one and no double quote.
std::string quoted(const std::string& text) {
  const bool has_single = text.find('\'') != std::string::npos;
  const char quote = has_single && text.find('"') == std::string::npos ? '"' : '\'';
  std::string out(1, quote);
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c == quote) out += '\\';
        out += c;
    }
  }
  out += quote;
  return out;
}

}  // namespace

std::string ArenaWindow::size_key() const {
  return std::to_string(width) + "x" + std::to_string(height);
}

std::string to_string(const ArenaWindow& w) {
  return "ArenaWindow(hwnd=" + std::to_string(w.hwnd) + ", left=" + std::to_string(w.left) +
         ", top=" + std::to_string(w.top) + ", width=" + std::to_string(w.width) +
         ", height=" + std::to_string(w.height) + ", focused=" + (w.focused ? "True" : "False") +
         ", title=" + quoted(w.title) + ")";
}

std::ostream& operator<<(std::ostream& out, const ArenaWindow& window) {
  return out << to_string(window);
}

}  // namespace pellwyn::platform
