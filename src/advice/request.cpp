/*
 * Turns a JSON body into a checked request or a message saying what is wrong with it. A Reader
 * hands out one field at a time, returning a fallback and noting the problem when a field is bad,
 * so the public functions can read straight through and test for failure once at the end. Packs
 * already seen are read by a nested Reader for each record, whose error is passed up to the outer
 * one. A failed check leaves the result without a request.
 */
#include "advice/request.h"

#include "core/text.h"

namespace pellwyn::advice {

namespace {

// Reads one request field; the first problem met is kept as the request's error.
class Reader {
 public:
  // Keeps a reference, so the body must outlive the Reader. If the body is not an object, find
  // returns null for each key and the getters give their fallbacks.
  explicit Reader(const Json& body) : body_(body) {
    if (!body.is_object()) fail("the body must be a JSON object");
  }

  // Failure is recorded as a non-empty message, so fail must not be given an empty one.
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  void fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
  }

  // A missing, null or blank field gives the fallback without an error. The length is measured in
  // bytes after trimming.
  std::string text(const char* key, std::string fallback = {}) {
    const Json* v = find(key);
    if (!v || v->is_null()) return fallback;
    if (!v->is_string()) {
      fail(std::string("\"") + key + "\" must be text");
      return fallback;
    }
    std::string s(trim(v->get_ref<const std::string&>()));
    if (s.size() > MAX_NAME_BYTES) fail(std::string("\"") + key + "\" is too long");
    return s.empty() ? fallback : s;
  }

  int number(const char* key, int fallback, int low, int high) {
    const Json* v = find(key);
    if (!v || v->is_null()) return fallback;
    if (!v->is_number_integer() && !v->is_number_unsigned()) {
      fail(std::string("\"") + key + "\" must be a whole number");
      return fallback;
    }
    // The range is checked in the wide type before narrowing, so 4294967297 is refused and does
    // not wrap round to 1.
    const auto n = v->get<long long>();
    if (n < low || n > high) {
      fail(std::string("\"") + key + "\" is out of range");
      return fallback;
    }
    return static_cast<int>(n);
  }

  std::vector<std::string> names(const Json* v, const std::string& what, std::size_t limit) {
    std::vector<std::string> out;
    if (!v || v->is_null()) return out;
    if (!v->is_array()) {
      fail(what + " must be an array of card names");
      return out;
    }
    // The limit applies to the entries as sent, blank ones included, before any name is copied.
    if (v->size() > limit) {
      fail(what + " holds more than " + std::to_string(limit) + " cards");
      return out;
    }
    for (const Json& item : *v) {
      if (!item.is_string()) {
        fail(what + " must be an array of card names");
        return {};
      }
      std::string name(trim(item.get_ref<const std::string&>()));
      if (name.size() > MAX_NAME_BYTES) {
        fail(what + " holds a name that is too long");
        return {};
      }
      // Blank names are dropped without an error, so a pack of nothing but blanks ends up empty
      // and is refused by read_analyze_request.
      if (!name.empty()) out.push_back(std::move(name));
    }
    return out;
  }

  std::vector<std::string> names(const char* key, std::size_t limit) {
    return names(find(key), std::string("\"") + key + "\"", limit);
  }

  const Json* find(const char* key) const {
    if (!body_.is_object()) return nullptr;
    const auto it = body_.find(key);
    return it == body_.end() ? nullptr : &*it;
  }

 private:
  const Json& body_;
  std::string error_;
};

std::vector<SeenPack> read_seen(Reader& in) {
  std::vector<SeenPack> seen;
  const Json* v = in.find("seen");
  if (!v || v->is_null()) return seen;
  if (!v->is_array() || v->size() > MAX_SEEN) {
    in.fail(v->is_array() ? "\"seen\" holds too many packs" : "\"seen\" must be an array");
    return seen;
  }
  for (const Json& record : *v) {
    if (!record.is_object()) {
      in.fail("\"seen\" must hold objects");
      return {};
    }
    // A Reader of its own lets the record's problem be reported with its place, as in "seen":
    // "pack" is out of range.
    Reader r(record);
    SeenPack s;
    // A missing number stays 0. read_draft then ignores the record when sizing packs, since it
    // looks for pick 1 of a pack numbered 1 or more.
    s.pack = r.number("pack", 0, 0, 10);
    s.pick = r.number("pick", 0, 0, 60);
    s.names = r.names("names", MAX_PACK);
    if (!r.ok()) {
      in.fail("\"seen\": " + r.error());
      return {};
    }
    seen.push_back(std::move(s));
  }
  return seen;
}

}  // namespace

Checked<AnalyzeRequest> read_analyze_request(const Json& body) {
  Reader in(body);
  AnalyzeRequest r;
  r.draft_id = in.text("draftId");
  r.pack_number = in.number("packNumber", 1, 0, 10);
  r.pick_number = in.number("pickNumber", 1, 0, 60);
  // Zero passes the range check above and is read as the first pack or pick, so later code can
  // count from 1.
  if (r.pack_number == 0) r.pack_number = 1;
  if (r.pick_number == 0) r.pick_number = 1;
  r.format = in.text("format", "PremierDraft");
  r.set_code = in.text("setCode");
  r.pack = in.names("pack", MAX_PACK);
  r.pool = in.names("pool", MAX_POOL);
  r.seen = read_seen(in);
  r.picks = std::max(1, in.number("picks", 1, 0, 4));
  if (in.ok() && r.pack.empty()) in.fail("\"pack\" holds no cards");
  if (!in.ok()) return {std::nullopt, in.error()};
  return {std::move(r), {}};
}

Checked<DeckRequest> read_deck_request(const Json& body) {
  Reader in(body);
  DeckRequest r;
  // When several fields are bad, the order of these reads decides which message the caller gets.
  r.pool = in.names("pool", MAX_POOL);
  r.format = in.text("format", "Sealed");
  r.set_code = in.text("setCode");
  r.event_id = in.text("eventId");
  if (in.ok() && r.pool.empty()) in.fail("\"pool\" holds no cards");
  if (!in.ok()) return {std::nullopt, in.error()};
  return {std::move(r), {}};
}

}  // namespace pellwyn::advice
