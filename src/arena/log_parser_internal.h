#pragma once
// Text scanning shared by the log parser's framing and its decoders (arena-internal).
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pellwyn::arena::log_detail {

// The white space the game's log can hold around an entry (ASCII, plus the information
// separators that Python's notion of white space also strips).
constexpr bool is_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f');
}

constexpr std::string_view strip(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

inline bool contains(std::string_view hay, std::string_view needle) {
  return hay.find(needle) != std::string_view::npos;
}

// A response whose method carries account information (rank, the start hook, event courses).
inline bool account_method(std::string_view direction, std::string_view method) {
  return direction == "<==" &&
         (method == "RankGetCombinedRankInfo" || method == "StartHook" ||
          method == "EventGetCoursesV2");
}

// Finds where the first JSON object of a text ends by counting braces outside strings. It can
// be fed a growing text piece by piece: each call scans only what was added since the last.
class BraceScanner {
 public:
  static constexpr std::size_t npos = std::string_view::npos;

  // Scans `text` (the same text as before, possibly longer) and returns end() afterwards.
  std::size_t advance(std::string_view text);
  // Position of the first "{" (npos until one is seen).
  std::size_t start() const { return start_; }
  // One past the brace that balances the first "{" (npos until it is seen).
  std::size_t end() const { return end_; }
  bool closed() const { return end_ != npos; }

 private:
  std::size_t next_quote(std::string_view text, std::size_t i);

  std::size_t start_ = npos;
  std::size_t end_ = npos;
  std::size_t pos_ = 0;
  std::int64_t depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
  std::size_t quote_ = npos;          // the first quote at or after the last search's start
  std::size_t quote_searched_ = 0;    // where the last search stopped
};

}  // namespace pellwyn::arena::log_detail
