#pragma once
// Text scanning shared by the log parser's framing and its decoders (arena-internal).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "core/json.h"

namespace pellwyn::arena::log_detail {

// The white space the game's log can hold around an entry: ASCII's, and the information
// separators 0x1C-0x1F, which count as white space too.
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

// What the game's numbers can plausibly be. A draft has a few packs of a few dozen cards, and
// card ids fit in 31 bits; a number far outside is damage and is read as if it were absent (it
// could not be used anyway, and the bot draft's numbers are counted up by one).
struct Range {
  int64_t lo, hi;
};
constexpr Range PACK_OR_PICK{0, 1000};
constexpr Range CARDS_TO_PICK{0, 1000};
constexpr Range CARD_ID{1, 2147483647};
constexpr Range ANY{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};

// The value under `key`, or nullptr when `obj` is not an object or lacks the key.
const Json* get(const Json* obj, std::string_view key);
const Json* get(const Json& obj, std::string_view key);
// Whether a value counts as given: not absent, null, false, zero or empty.
bool truthy(const Json* v);
// The integer of a number (fractions truncated toward zero) or of a numeric text.
std::optional<int64_t> int_of(const Json* v);
// `v` when it lies in `range`, else nothing.
std::optional<int64_t> within(std::optional<int64_t> v, Range range);
// The integer of a field, `fallback` when it is empty, not a number, or out of `range`.
int64_t int_or(const Json* v, int64_t fallback, Range range = ANY);

// A response whose method carries account information (rank, the start hook, event courses).
inline bool account_method(std::string_view direction, std::string_view method) {
  return direction == "<==" && (method == "RankGetCombinedRankInfo" || method == "StartHook" ||
                                method == "EventGetCoursesV2");
}

// Words that mark a draft entry wherever they stand in it (a message name, or a key or value of
// its body). An entry is passed over without reading its JSON unless it holds one of them, or
// its head (below) makes it worth decoding.
inline constexpr std::string_view DRAFT_WORDS[] = {"Draft", "EventJoin"};
// The key of a course record's pool, looked for only in answers.
inline constexpr std::string_view POOL_WORD = "CardPool";

inline bool mentions_draft(std::string_view text) {
  for (const std::string_view word : DRAFT_WORDS)
    if (contains(text, word)) return true;
  return false;
}

// What the head of an entry (its text before the first brace) tells about it. Older clients'
// joins and the answers that may carry a course are known by their head, so that the long
// entries of other loggers are not searched once more for each of them. The head is read as
// text: a clock the head pattern does not know still leaves the direction and name in it.
struct HeadRead {
  bool account = false;     // an answer that carries account information
  bool older_join = false;  // an older client's join request or its answer
  // An answer of the game's event service (its name begins with "Event"), where course records
  // come from.
  bool event_answer = false;
  bool worth_decoding() const { return account || older_join; }
};

inline HeadRead read_head(std::string_view entry, std::string_view direction,
                          std::string_view method) {
  const std::string_view head = entry.substr(0, entry.find('{'));
  HeadRead read{account_method(direction, method), contains(head, "Event_Join"), false};
  if (const std::size_t arrow = head.find("<=="); arrow != std::string_view::npos) {
    std::string_view name = head.substr(arrow + 3);
    while (!name.empty() && is_space(name.front())) name.remove_prefix(1);
    read.event_answer = name.starts_with("Event");
  }
  return read;
}

// Whether an entry may yield events at all.
inline bool may_concern_draft(std::string_view entry, const HeadRead& head) {
  return head.worth_decoding() || mentions_draft(entry) ||
         (head.event_answer && contains(entry, POOL_WORD));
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
  std::size_t quote_ = npos;        // the first quote at or after the last search's start
  std::size_t quote_searched_ = 0;  // where the last search stopped
};

}  // namespace pellwyn::arena::log_detail
