// Framing of the game's log into entries, the entry head, the JSON body, and the parser state.
#include "arena/log_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "arena/log_parser_internal.h"

namespace pellwyn::arena {
namespace log_detail {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads min..max digits at `pos` (greedy); -1 when fewer than `min` are there.
int read_number(std::string_view s, std::size_t& pos, int min, int max) {
  int value = 0, count = 0;
  while (count < max && pos < s.size() && is_digit(s[pos])) {
    value = value * 10 + (s[pos] - '0');
    ++pos;
    ++count;
  }
  return count >= min ? value : -1;
}

bool read_char(std::string_view s, std::size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

struct RawTime {
  int month, day, year, hour, minute, second;
  bool pm;
};

// "M/D/YYYY h:mm:ss AM" at `pos`; advances `pos` past it on success.
std::optional<RawTime> read_timestamp(std::string_view s, std::size_t& pos) {
  std::size_t p = pos;
  RawTime t{};
  if ((t.month = read_number(s, p, 1, 2)) < 0 || !read_char(s, p, '/')) return std::nullopt;
  if ((t.day = read_number(s, p, 1, 2)) < 0 || !read_char(s, p, '/')) return std::nullopt;
  if ((t.year = read_number(s, p, 4, 4)) < 0 || !read_char(s, p, ' ')) return std::nullopt;
  if ((t.hour = read_number(s, p, 1, 2)) < 0 || !read_char(s, p, ':')) return std::nullopt;
  if ((t.minute = read_number(s, p, 2, 2)) < 0 || !read_char(s, p, ':')) return std::nullopt;
  if ((t.second = read_number(s, p, 2, 2)) < 0 || !read_char(s, p, ' ')) return std::nullopt;
  if (p >= s.size() || (s[p] != 'A' && s[p] != 'P')) return std::nullopt;
  t.pm = s[p++] == 'P';
  if (!read_char(s, p, 'M')) return std::nullopt;
  pos = p;
  return t;
}

bool valid_date(int year, int month, int day) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The direction and method name at `pos`.
bool read_head_rest(std::string_view s, std::size_t pos, EntryMeta& meta) {
  while (pos < s.size() && is_space(s[pos])) ++pos;
  const std::string_view rest = s.substr(pos);
  if (!rest.starts_with("==>") && !rest.starts_with("<==")) return false;
  pos += 3;
  while (pos < s.size() && is_space(s[pos])) ++pos;
  const std::size_t start = pos;
  while (pos < s.size()) {
    const char c = s[pos];
    const bool name_char =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '_' || c == '.';
    if (!name_char) break;
    ++pos;
  }
  if (pos == start) return false;
  meta.direction = std::string(rest.substr(0, 3));
  meta.method = std::string(s.substr(start, pos - start));
  return true;
}

}  // namespace

// The first quote at or after `i`. Remembers what it found, so that a string holding many
// backslashes does not search the rest of the text once per backslash.
std::size_t BraceScanner::next_quote(std::string_view text, std::size_t i) {
  if (quote_ != npos && quote_ >= i) return quote_;
  const std::size_t from = quote_ == npos ? std::max(i, quote_searched_) : i;
  const void* hit =
      from < text.size() ? std::memchr(text.data() + from, '"', text.size() - from) : nullptr;
  quote_ = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : npos;
  quote_searched_ = text.size();
  return quote_;
}

std::size_t BraceScanner::advance(std::string_view text) {
  if (end_ != npos) return end_;
  if (start_ == npos) {
    const std::size_t brace = text.find('{', pos_);
    if (brace == npos) {
      pos_ = text.size();
      return npos;
    }
    start_ = pos_ = brace;
  }
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = pos_;
  while (i < n) {
    if (in_string_) {
      // Jump to the next quote or backslash instead of looking at every character.
      if (escaped_) {
        escaped_ = false;
        ++i;
        continue;
      }
      const std::size_t q = next_quote(text, i);
      const std::size_t stop = q == npos ? n : q;
      const void* b = std::memchr(p + i, '\\', stop - i);
      if (b) {
        escaped_ = true;
        i = static_cast<std::size_t>(static_cast<const char*>(b) - p) + 1;
      } else if (q != npos) {
        in_string_ = false;
        i = q + 1;
      } else {
        i = n;
      }
      continue;
    }
    const char c = p[i++];
    if (c == '"') {
      in_string_ = true;
    } else if (c == '{') {
      ++depth_;
    } else if (c == '}' && --depth_ == 0) {
      end_ = i;
      break;
    }
  }
  pos_ = i;
  return end_;
}

std::size_t first_json_end(std::string_view text) { return BraceScanner().advance(text); }

std::optional<Json> parse_json(std::string_view text) { return pellwyn::parse_json(text); }

std::optional<Json> first_json(std::string_view text) {
  BraceScanner scan;
  if (scan.advance(text) == BraceScanner::npos) return std::nullopt;
  auto value = parse_json(text.substr(scan.start(), scan.end() - scan.start()));
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

std::optional<Json> loads_maybe(const Json& value) {
  if (value.is_object() || value.is_array()) return value;
  if (!value.is_string()) return std::nullopt;
  auto parsed = parse_json(value.get_ref<const std::string&>());
  if (!parsed || !(parsed->is_object() || parsed->is_array())) return std::nullopt;
  return parsed;
}

EntryMeta entry_meta(std::string_view entry) {
  EntryMeta meta;
  std::size_t pos = 0;
  const auto time = read_timestamp(entry, pos);
  if (!time || !read_head_rest(entry, pos, meta)) {
    // Without a timestamp the direction has to open the entry.
    read_head_rest(entry, 0, meta);
    return meta;
  }
  const int hour = time->hour % 12 + (time->pm ? 12 : 0);
  if (valid_date(time->year, time->month, time->day) && time->hour >= 1 && time->hour <= 12 &&
      time->minute <= 59 && time->second <= 59) {
    char iso[32];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02d", time->year, time->month,
                  time->day, hour, time->minute, time->second);
    meta.ts = iso;
    meta.hour = hour;
  }
  return meta;
}

}  // namespace log_detail

using namespace log_detail;

namespace {

// Characters of UTF-8 text: every byte that does not continue a multi-byte sequence.
std::size_t count_chars(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Bytes taken by the first `chars` characters of `s` (all of it when it has fewer).
std::size_t bytes_of_chars(std::string_view s, std::size_t chars) {
  if (chars >= s.size()) return s.size();  // a character takes at least one byte
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == chars) return i;
  }
  return s.size();
}

// Length of the longest tail of `s` that could be the start of a marker still being written.
// The marker's first character occurs nowhere else in it, so only the last one can start it.
std::size_t partial_marker(std::string_view s) {
  const std::size_t from = s.size() > HEADER.size() - 1 ? s.size() - (HEADER.size() - 1) : 0;
  const std::string_view end = s.substr(from);
  const std::size_t at = end.rfind(HEADER.front());
  if (at == std::string_view::npos) return 0;
  const std::string_view tail = end.substr(at);
  return HEADER.starts_with(tail) ? tail.size() : 0;
}

// The next marker at or after `from`: a quick search for its first character, then a compare.
std::size_t find_marker(std::string_view s, std::size_t from) {
  const char* const data = s.data();
  const std::size_t n = s.size();
  while (from + HEADER.size() <= n) {
    const void* hit = std::memchr(data + from, HEADER.front(), n - from - HEADER.size() + 1);
    if (!hit) return std::string_view::npos;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    if (std::memcmp(data + at + 1, HEADER.data() + 1, HEADER.size() - 1) == 0) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

}  // namespace

// What is known about the unfinished newest entry, kept up to date as text is appended, so that
// the feed after each small chunk looks only at the new text: whether it could yield events at
// all, and where its first JSON object ends.
struct LogParser::Pending {
  std::size_t scanned = 0;
  bool drafty = false;  // holds a word one of the draft decoders looks for
  std::size_t brace_search = 0;
  std::optional<HeadRead> head;  // known once the head is complete
  std::size_t pool_scanned = 0;
  bool pooled = false;  // an event answer that holds a course record's pool
  BraceScanner body;

  void update(std::string_view text);
  bool may_yield_events() const { return drafty || pooled || (head && head->worth_decoding()); }
};

namespace {

// Whether `word` occurs in `text` at or after `scanned`, or across that point. Searching from a
// little before the old end catches a word cut by a chunk boundary.
bool found_since(std::string_view text, std::string_view word, std::size_t scanned) {
  const std::size_t from = scanned > word.size() - 1 ? scanned - (word.size() - 1) : 0;
  return text.find(word, from) != std::string_view::npos;
}

}  // namespace

void LogParser::Pending::update(std::string_view text) {
  if (!drafty) {
    for (const std::string_view word : DRAFT_WORDS)
      drafty = drafty || found_since(text, word, scanned);
    scanned = text.size();
  }
  if (!head) {
    // The head cannot change once a brace follows it.
    if (text.find('{', brace_search) == std::string_view::npos) {
      brace_search = text.size();
    } else {
      const std::string_view entry = strip(text);
      const EntryMeta meta = entry_meta(entry);
      head = read_head(entry, meta.direction, meta.method);
    }
  }
  if (head && head->event_answer && !pooled) {
    pooled = found_since(text, POOL_WORD, pool_scanned);
    pool_scanned = text.size();
  }
  if (may_yield_events()) body.advance(text);
}

LogParser::LogParser() : pending_(std::make_unique<Pending>()) {}
LogParser::~LogParser() = default;
LogParser::LogParser(LogParser&&) noexcept = default;
LogParser& LogParser::operator=(LogParser&&) noexcept = default;

// `raw` is an entry's text after its marker, at most MAX_ENTRY_CHARS long.
void LogParser::decode_entry(std::string_view raw, std::vector<DraftEvent>& out) {
  std::string_view entry = strip(raw);
  if (entry.empty()) return;
  const EntryMeta meta = entry_meta(entry);
  if (!meta.ts.empty()) {
    last_ts_ = meta.ts;
    last_hour_ = meta.hour;
  }
  if (!may_concern_draft(entry, read_head(entry, meta.direction, meta.method)))
    return;  // most entries: nothing to decode, and no need to look for their JSON
  if (const std::size_t end = first_json_end(entry); end != BraceScanner::npos)
    entry = entry.substr(0, end);
  std::vector<DraftEvent> events;
  try {
    events = parse_entry(entry, meta.direction, meta.method);
  } catch (const std::exception&) {
    // The decoders read outside data defensively; should one still trip over a shape nobody
    // foresaw, that entry is lost and the reader goes on with the next.
    return;
  }
  const bool approx = meta.ts.empty();
  const std::string& ts = approx ? last_ts_ : meta.ts;
  const std::optional<int> hour = approx ? last_hour_ : meta.hour;
  for (auto& event : events) {
    if (!ts.empty()) {
      Json& payload = event.payload;
      if (!payload.contains("log_ts")) payload["log_ts"] = ts;
      if (hour && !payload.contains("local_hour")) payload["local_hour"] = *hour;
      if (approx && !payload.contains("ts_approx")) payload["ts_approx"] = true;
    }
    out.push_back(std::move(event));
  }
}

void LogParser::restart_newest() {
  newest_.clear();  // keeps its capacity for the next entry
  newest_chars_ = 0;
  settled_ = false;
  *pending_ = Pending{};
}

// More text of the newest entry. Past the bound the entry is decoded as it stands and the rest
// of it is passed over.
void LogParser::append_to_newest(std::string_view text, std::vector<DraftEvent>& out) {
  if (settled_ || text.empty()) return;
  const std::size_t room = MAX_ENTRY_CHARS - newest_chars_;
  const std::size_t fit = bytes_of_chars(text, room);
  newest_.append(text.substr(0, fit));
  if (fit == text.size()) {
    newest_chars_ += count_chars(text);
    return;
  }
  decode_entry(newest_, out);
  settled_ = true;
  newest_.clear();
}

// The newest entry ends with `rest` (the text before the next marker).
void LogParser::complete_newest(std::string_view rest, std::vector<DraftEvent>& out) {
  if (!settled_) {
    if (newest_.empty()) {
      // Nothing held: read the entry where it lies.
      decode_entry(rest.substr(0, bytes_of_chars(rest, MAX_ENTRY_CHARS)), out);
    } else {
      append_to_newest(rest, out);
      if (!settled_) decode_entry(newest_, out);
    }
  }
  restart_newest();
}

// The text after the last marker of a chunk: the start of the newest entry, except for a marker
// that may still be being written.
void LogParser::take_tail(std::string_view text, std::vector<DraftEvent>& out) {
  const std::size_t held = partial_marker(text);
  append_to_newest(text.substr(0, text.size() - held), out);
  carry_.assign(text.substr(text.size() - held));
}

void LogParser::early_decode(std::vector<DraftEvent>& out) {
  if (settled_ || newest_.empty()) return;
  Pending& pending = *pending_;
  pending.update(newest_);
  // Once the first JSON object is closed, nothing later in the entry can change what it means.
  if (!pending.body.closed()) return;
  decode_entry(std::string_view(newest_).substr(0, pending.body.end()), out);
  settled_ = true;
  newest_.clear();
}

std::vector<DraftEvent> LogParser::feed(std::string_view chunk) {
  std::vector<DraftEvent> out;
  if (!carry_.empty()) {
    const std::string_view missing = HEADER.substr(carry_.size());
    if (chunk.size() < missing.size() && missing.starts_with(chunk)) {
      carry_.append(chunk);  // still only the start of a marker
      return out;
    }
    if (chunk.starts_with(missing)) {
      complete_newest({}, out);
      chunk.remove_prefix(missing.size());
    } else {
      append_to_newest(carry_, out);  // it was text of the entry after all
    }
    carry_.clear();
  }

  std::size_t at = find_marker(chunk, 0);
  if (at == std::string_view::npos) {
    take_tail(chunk, out);
  } else {
    complete_newest(chunk.substr(0, at), out);
    for (;;) {
      const std::size_t start = at + HEADER.size();
      at = find_marker(chunk, start);
      if (at == std::string_view::npos) {
        take_tail(chunk.substr(start), out);
        break;
      }
      // A complete entry inside the chunk.
      const std::string_view piece = chunk.substr(start, at - start);
      decode_entry(piece.substr(0, bytes_of_chars(piece, MAX_ENTRY_CHARS)), out);
    }
  }
  early_decode(out);
  return out;
}

std::vector<DraftEvent> LogParser::flush() {
  std::vector<DraftEvent> out;
  const std::string held = std::move(carry_);
  carry_.clear();
  append_to_newest(held, out);
  complete_newest({}, out);
  return out;
}

void LogParser::reset() {
  restart_newest();
  carry_.clear();
  last_ts_.clear();
  last_hour_.reset();
}

}  // namespace pellwyn::arena
