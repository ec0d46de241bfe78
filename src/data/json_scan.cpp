/*
 * Picks the wanted members out of a JSON array of objects in one forward pass, checking the
 * grammar of the rest without building it. read_object_array walks the outer array and hands its
 * objects to read_object; both move the same Scanner, whose position is the state they share. The
 * scanner steps over a value, and the text between its old and new position is the slice that
 * build gives to the full parser. A slice therefore means something only after its skip succeeded,
 * and a false from any step makes the whole read absent.
 */
#include "data/json_scan.h"

#include <algorithm>
#include <cctype>

namespace pellwyn::data {

namespace {

// Deeper nesting than this is no cache file of ours; refusing it keeps the recursion bounded.
constexpr int MAX_DEPTH = 256;

// A validating JSON scanner that walks values without building them.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::size_t pos() const { return pos_; }
  bool at_end() const { return pos_ >= text_.size(); }
  // The end of the text reads as NUL, which matches no JSON token, so a cut-off text fails in the
  // ordinary branches without separate end checks.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }
  std::string_view slice(std::size_t from) const { return text_.substr(from, pos_ - from); }

  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\t'))
      ++pos_;
  }

  // Depth counts the containers around the value: a value at depth 256 is still walked, one at 257
  // is refused.
  bool skip_value(int depth) {
    if (depth > MAX_DEPTH) return false;
    switch (peek()) {
      case '"':
        return skip_string();
      case '{':
        return skip_container(depth, '}', true);
      case '[':
        return skip_container(depth, ']', false);
      case 't':
        return skip_word("true");
      case 'f':
        return skip_word("false");
      case 'n':
        return skip_word("null");
      default:
        // Stray characters and the end of the text land here too and fail as malformed numbers.
        return skip_number();
    }
  }

  bool skip_string() {
    if (!take('"')) return false;
    while (pos_ < text_.size()) {
      // Unsigned, because with a signed char the UTF-8 bytes from 0x80 up would be negative and
      // fail the control-character test below.
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        ++pos_;
        continue;
      }
      if (pos_ + 1 >= text_.size()) return false;
      const char escaped = text_[pos_ + 1];
      if (escaped == 'u') {
        // The position is still on the backslash, so the four hex digits sit at offsets 2 to 5 and
        // the last of them must exist.
        if (pos_ + 5 >= text_.size()) return false;
        for (std::size_t i = pos_ + 2; i < pos_ + 6; ++i)
          if (!std::isxdigit(static_cast<unsigned char>(text_[i]))) return false;
        pos_ += 6;
      } else if (std::string_view("\"\\/bfnrt").find(escaped) != std::string_view::npos) {
        pos_ += 2;
      } else {
        return false;
      }
    }
    return false;
  }

 private:
  // Expects the position on the opening bracket. The empty container is settled before the loop,
  // so after a comma another element is required: "[1,]" fails because skip_value meets the "]".
  bool skip_container(int depth, char close, bool object) {
    ++pos_;
    skip_space();
    if (take(close)) return true;
    while (true) {
      skip_space();
      if (object) {
        if (!skip_string()) return false;
        skip_space();
        if (!take(':')) return false;
        skip_space();
      }
      if (!skip_value(depth + 1)) return false;
      skip_space();
      if (take(close)) return true;
      if (!take(',')) return false;
    }
  }

  bool skip_word(std::string_view word) {
    // substr shortens near the end, so a cut "tru" compares unequal. In "truex" the word passes
    // and the caller then fails on the "x".
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool skip_digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  // Stops at the first character that cannot continue the number. "01" ends after the 0, and the
  // caller refuses the 1, which is neither a comma nor a close.
  bool skip_number() {
    take('-');
    if (take('0')) {
      // no further integer digits after a leading zero
    } else if (peek() >= '1' && peek() <= '9') {
      skip_digits();
    } else {
      return false;
    }
    if (take('.') && !skip_digits()) return false;
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (!take('+')) take('-');
      if (!skip_digits()) return false;
    }
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Builds one member's value with the full parser, which also checks its UTF-8 and escapes.
bool build(std::string_view piece, Json& out) {
  std::optional<Json> parsed = parse_json(piece);
  if (!parsed) return false;
  out = std::move(*parsed);
  return true;
}

// Expects the scanner on "{" and `text` to be the text it walks, since its positions index into
// it. A repeated wanted key keeps its last value. After false, `out` may be partly filled.
bool read_object(Scanner& scan, std::string_view text, const std::vector<std::string>& keys,
                 Json& out) {
  out = Json::object();
  scan.take('{');
  scan.skip_space();
  if (scan.take('}')) return true;
  while (true) {
    scan.skip_space();
    const std::size_t key_start = scan.pos();
    if (!scan.skip_string()) return false;
    std::string_view raw = scan.slice(key_start);
    std::string key(raw.substr(1, raw.size() - 2));
    if (key.find('\\') != std::string::npos) {
      Json decoded;
      if (!build(raw, decoded)) return false;
      key = decoded.get<std::string>();
    }
    scan.skip_space();
    if (!scan.take(':')) return false;
    scan.skip_space();
    const std::size_t value_start = scan.pos();
    // The array is depth 0 and this object depth 1, so its members start at 2.
    if (!scan.skip_value(2)) return false;
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
      Json value;
      if (!build(text.substr(value_start, scan.pos() - value_start), value)) return false;
      out[key] = std::move(value);
    }
    scan.skip_space();
    if (scan.take('}')) return true;
    if (!scan.take(',')) return false;
  }
}

}  // namespace

std::optional<Json> read_object_array(std::string_view text, const std::vector<std::string>& keys) {
  Scanner scan(text);
  scan.skip_space();
  Json out = Json::array();
  if (scan.peek() != '[') {
    if (!scan.skip_value(0)) return std::nullopt;
    // Null marks valid JSON that is no array; the check for trailing text below still applies to
    // it.
    out = Json();
  } else {
    scan.take('[');
    scan.skip_space();
    if (!scan.take(']')) {
      while (true) {
        scan.skip_space();
        if (scan.peek() == '{') {
          Json object;
          if (!read_object(scan, text, keys, object)) return std::nullopt;
          out.push_back(std::move(object));
        } else if (!scan.skip_value(1)) {
          return std::nullopt;
        }
        scan.skip_space();
        if (scan.take(']')) break;
        if (!scan.take(',')) return std::nullopt;
      }
    }
  }
  scan.skip_space();
  if (!scan.at_end()) return std::nullopt;
  return out;
}

}  // namespace pellwyn::data
