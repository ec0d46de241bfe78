#pragma once
// Cuts the text of the game's log into entries and decodes the draft-related ones into
// DraftEvents. Fed chunk by chunk (as the tail delivers them); single-threaded.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/models.h"

namespace pellwyn::arena {

// Every occurrence starts a new log entry.
inline constexpr std::string_view HEADER = "[UnityCrossThreadLogger]";
// An unfinished entry longer than this (in characters) is decoded as it stands and dropped.
inline constexpr std::size_t MAX_ENTRY_CHARS = 1'000'000;

// (canonical format, set code) of an event name such as "PremierDraft_XYZ_20240730"; both
// empty when the name holds no known format word. The canonical formats are "PremierDraft",
// "TradDraft", "QuickDraft", "PickTwoDraft", "PickTwoTradDraft", "Sealed" and "TradSealed".
std::pair<std::string, std::string> parse_event_name(std::string_view name);

// Event payloads: each kind always carries the keys the game's message defines for it (a value
// the log lacks is null), except that "rank" and "inventory" drop null keys and "course" has
// "pool" only when it is non-empty. Payloads may also carry the timing keys "log_ts" (local
// ISO date-time to the second), "local_hour" (0-23) and "ts_approx" (true when the entry had no
// time of its own and borrowed the latest one seen).
class LogParser {
 public:
  LogParser();
  ~LogParser();
  LogParser(LogParser&&) noexcept;
  LogParser& operator=(LogParser&&) noexcept;

  // Adds text and returns the events completed or newly decodable by it, in log order. The
  // newest entry is decoded as soon as its JSON is complete, without waiting for the next
  // entry; it never yields its events a second time.
  std::vector<DraftEvent> feed(std::string_view chunk);
  // Decodes what is left as a final entry (unless it was decoded already) and empties the
  // buffer.
  std::vector<DraftEvent> flush();
  // Forgets the unfinished entry and the latest timestamp (a new stream begins).
  void reset();

 private:
  struct Pending;  // incremental view of the unfinished entry, so re-checks cost only new text

  void decode_into(std::string_view entry, std::vector<DraftEvent>& out);
  void early_decode(std::vector<DraftEvent>& out);
  void restart_pending();
  void clear_buffer();

  std::string buffer_;
  std::size_t buffer_chars_ = 0;
  std::size_t header_scan_from_ = 0;
  // The unfinished entry has produced events already; its completed form is skipped.
  bool decoded_early_ = false;
  std::string last_ts_;
  std::optional<int> last_hour_;
  std::unique_ptr<Pending> pending_;
};

// The building blocks of decoding, exposed so that they can be exercised on their own.
namespace log_detail {

struct EntryMeta {
  std::string ts;  // ISO "YYYY-MM-DDTHH:MM:SS", empty without a valid timestamp
  std::optional<int> hour;
  std::string direction;  // "==>", "<==" or empty
  std::string method;
};

// Reads the head of a (stripped) entry: optional "M/D/YYYY h:mm:ss AM|PM", then the direction
// and the method name.
EntryMeta entry_meta(std::string_view entry);
// The first balanced JSON object of `text` (braces inside strings ignored); nothing when the
// braces never balance or the slice is not valid JSON.
std::optional<Json> first_json(std::string_view text);
// Where first_json's object ends (one past its closing brace), or npos while it is unbalanced.
std::size_t first_json_end(std::string_view text);
// Objects and arrays as they are, JSON text holding one of them parsed; otherwise nothing.
std::optional<Json> loads_maybe(const Json& value);
// JSON text parsed, refusing documents nested deeper than the decoder can safely handle.
std::optional<Json> parse_json(std::string_view text);
// Card ids from whichever shape the game used: a list, a comma-separated text, JSON text, a
// single number.
std::vector<int64_t> ids(const Json& value);
// [card id, quantity] pairs of a deck list of objects, or counts of a flat id list.
std::vector<std::pair<int64_t, int64_t>> card_counts(const Json& value);
// The events of one stripped entry given its head's direction and method.
std::vector<DraftEvent> parse_entry(std::string_view entry, std::string_view direction,
                                    std::string_view method);

}  // namespace log_detail
}  // namespace pellwyn::arena
