// Framing of the game's log into entries, the entry head, the JSON body, and the parser state.
#include "arena/log_parser.h"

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
    const bool name_char = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) ||
                           c == '_' || c == '.';
    if (!name_char) break;
    ++pos;
  }
  if (pos == start) return false;
  meta.direction = std::string(rest.substr(0, 3));
  meta.method = std::string(s.substr(start, pos - start));
  return true;
}

}  // namespace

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
      const char* q = static_cast<const char*>(std::memchr(p + i, '"', n - i));
      const char* b = static_cast<const char*>(std::memchr(p + i, '\\', (q ? q : p + n) - (p + i)));
      if (b) {
        escaped_ = true;
        i = static_cast<std::size_t>(b - p) + 1;
      } else if (q) {
        in_string_ = false;
        i = static_cast<std::size_t>(q - p) + 1;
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

// Length of the longest tail of `s` that could be the start of a marker still being written.
std::size_t partial_marker(std::string_view s) {
  for (std::size_t k = std::min(s.size(), HEADER.size() - 1); k > 0; --k)
    if (s.ends_with(HEADER.substr(0, k))) return k;
  return 0;
}

}  // namespace

// What is known about the unfinished entry, kept up to date as text is appended, so that the
// feed after each small chunk looks only at the new text. It decides when decoding the entry
// could give a different answer than last time; only then is it decoded again.
struct LogParser::Pending {
  std::size_t gate_scanned = 0;
  std::size_t detail_scanned = 0;
  unsigned keywords = 0;
  std::size_t notify_at = BraceScanner::npos;
  std::size_t brace_search = 0;
  std::optional<bool> account_head;  // known once the head is complete
  BraceScanner body;
  BraceScanner notify_body;
  unsigned last_signature = ~0u;

  void update(std::string_view text);
  bool may_yield_events() const;
  // Decoding the entry gives the same answer as long as this stays the same: the words it
  // holds, and whether its bodies are complete (once they are, later text cannot change them).
  unsigned signature() const {
    return keywords | (body.closed() ? 1u << 30 : 0) | (notify_body.closed() ? 1u << 31 : 0);
  }
};

namespace {

// Words the decoders look for. The first two are looked for in every entry; the rest only in
// entries holding one of them, since all the others contain "Draft" or go with "EventJoin".
enum Keyword : unsigned {
  KW_DRAFT = 1u << 0,
  KW_JOIN = 1u << 1,
  KW_REQUEST = 1u << 2,
  KW_NOTIFY = 1u << 3,
  KW_PICK = 1u << 4,
  KW_COMPLETE = 1u << 5,
  KW_MODULE = 1u << 6,
  KW_BOT = 1u << 7,
  KW_BOT_PICK = 1u << 8,
  KW_BOT_STATUS = 1u << 9,
};
constexpr std::pair<Keyword, std::string_view> KEYWORDS[] = {
    {KW_DRAFT, "Draft"},
    {KW_JOIN, "EventJoin"},
    {KW_REQUEST, "==>"},
    {KW_NOTIFY, "Draft.Notify"},
    {KW_PICK, "EventPlayerDraftMakePick"},
    {KW_COMPLETE, "DraftCompleteDraft"},
    {KW_MODULE, "CurrentModule"},
    {KW_BOT, "BotDraft"},
    {KW_BOT_PICK, "BotDraftDraftPick"},
    {KW_BOT_STATUS, "BotDraftDraftStatus"},
};
constexpr unsigned KW_GATE = KW_DRAFT | KW_JOIN;

}  // namespace

namespace {

std::size_t resume_at(std::size_t scanned, std::string_view word) {
  return scanned > word.size() - 1 ? scanned - (word.size() - 1) : 0;
}

}  // namespace

void LogParser::Pending::update(std::string_view text) {
  for (const auto& [bit, word] : KEYWORDS) {
    const bool gate = bit & KW_GATE;
    if ((keywords & bit) || (!gate && !(keywords & KW_GATE))) continue;
    // Searching from a little before the old end catches a word cut by a chunk boundary.
    const std::size_t at = text.find(word, resume_at(gate ? gate_scanned : detail_scanned, word));
    if (at == std::string_view::npos) continue;
    keywords |= bit;
    if (bit == KW_NOTIFY) notify_at = at;
  }
  gate_scanned = text.size();
  if (keywords & KW_GATE) detail_scanned = text.size();

  if (!account_head) {
    // The head cannot change once a brace follows it.
    if (text.find('{', brace_search) == std::string_view::npos) {
      brace_search = text.size();
    } else {
      const EntryMeta meta = entry_meta(strip(text));
      account_head = account_method(meta.direction, meta.method);
    }
  }
  if (!may_yield_events()) return;
  body.advance(text);
  if (notify_at != BraceScanner::npos) notify_body.advance(text.substr(notify_at));
}

bool LogParser::Pending::may_yield_events() const {
  const unsigned k = keywords;
  const bool request = k & KW_REQUEST;
  return ((k & KW_JOIN) && request) || (k & KW_NOTIFY) || ((k & KW_PICK) && request) ||
         (k & KW_COMPLETE) || ((k & KW_BOT) && (k & (KW_MODULE | KW_BOT_PICK | KW_BOT_STATUS))) ||
         account_head.value_or(false);
}

LogParser::LogParser() : pending_(std::make_unique<Pending>()) {}
LogParser::~LogParser() = default;
LogParser::LogParser(LogParser&&) noexcept = default;
LogParser& LogParser::operator=(LogParser&&) noexcept = default;

void LogParser::decode_into(std::string_view entry, std::vector<DraftEvent>& out) {
  const EntryMeta meta = entry_meta(entry);
  if (!meta.ts.empty()) {
    last_ts_ = meta.ts;
    last_hour_ = meta.hour;
  }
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

void LogParser::restart_pending() { *pending_ = Pending{}; }

void LogParser::early_decode(std::vector<DraftEvent>& out) {
  if (decoded_early_) return;
  // A marker still being written is not part of the entry; decoding it along would make the
  // completed entry look different from what was decoded here.
  const std::string_view text(buffer_.data(), buffer_.size() - partial_marker(buffer_));
  Pending& pending = *pending_;
  pending.update(text);
  if (!pending.may_yield_events() || !(pending.body.closed() || pending.notify_body.closed()))
    return;
  const unsigned signature = pending.signature();
  if (signature == pending.last_signature) return;
  pending.last_signature = signature;
  const std::string_view entry = strip(text);
  if (entry.empty()) return;
  const std::size_t before = out.size();
  decode_into(entry, out);
  decoded_early_ = out.size() > before;
}

std::vector<DraftEvent> LogParser::feed(std::string_view chunk) {
  std::vector<DraftEvent> out;
  buffer_.append(chunk);
  buffer_chars_ += count_chars(chunk);

  std::size_t piece_start = 0;
  bool first_piece = true;
  for (std::size_t at = buffer_.find(HEADER, header_scan_from_); at != std::string::npos;
       at = buffer_.find(HEADER, piece_start)) {
    const std::string_view piece(buffer_.data() + piece_start, at - piece_start);
    if (first_piece && decoded_early_) {
      decoded_early_ = false;  // this is the entry decoded ahead of time
    } else if (const auto entry = strip(piece); !entry.empty()) {
      decode_into(entry, out);
    }
    first_piece = false;
    piece_start = at + HEADER.size();
  }
  if (!first_piece) {
    buffer_.erase(0, piece_start);
    buffer_chars_ = count_chars(buffer_);
    restart_pending();
  }

  if (buffer_chars_ > MAX_ENTRY_CHARS) {
    // A marker cut by the chunk boundary stays, or the next entry would be lost with this one.
    const std::size_t keep = partial_marker(buffer_);
    if (!decoded_early_) {
      const auto entry = strip(std::string_view(buffer_).substr(0, buffer_.size() - keep));
      if (!entry.empty()) decode_into(entry, out);
    }
    buffer_.erase(0, buffer_.size() - keep);
    buffer_chars_ = keep;
    decoded_early_ = false;
    restart_pending();
  }

  early_decode(out);
  header_scan_from_ = buffer_.size() >= HEADER.size() ? buffer_.size() - HEADER.size() + 1 : 0;
  return out;
}

std::vector<DraftEvent> LogParser::flush() {
  std::vector<DraftEvent> out;
  if (!decoded_early_) {
    if (const auto entry = strip(buffer_); !entry.empty()) decode_into(entry, out);
  }
  clear_buffer();
  return out;
}

void LogParser::clear_buffer() {
  buffer_.clear();
  buffer_chars_ = 0;
  header_scan_from_ = 0;
  decoded_early_ = false;
  restart_pending();
}

void LogParser::reset() {
  clear_buffer();
  last_ts_.clear();
  last_hour_.reset();
}

}  // namespace pellwyn::arena
