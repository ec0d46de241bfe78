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
// Only the first this many characters of an entry are read; the rest of a longer one, up to the
// next marker, is passed over. This bounds the memory an unfinished entry can hold.
inline constexpr std::size_t MAX_ENTRY_CHARS = 1'000'000;

// The most cards a pack can hold. The game's packs have fifteen or so; an entry offering a longer
// list is damaged and offers no pack (thousands of "cards" would only freeze the panel that lists
// them). The vision loop looks for no more cards than this either.
inline constexpr std::size_t MAX_PACK_CARDS = 40;

// (canonical format, set code) of an event name such as "PremierDraft_XYZ_20240730"; both
// empty when the name holds no known format word. The canonical formats are "PremierDraft",
// "TradDraft", "QuickDraft", "PickTwoDraft", "PickTwoTradDraft", "Sealed" and "TradSealed".
std::pair<std::string, std::string> parse_event_name(std::string_view name);

// Event payloads: each kind always carries the keys the game's message defines for it (a value
// the log lacks is null), except that "rank" and "inventory" drop null keys and "course" has
// "pool" only when it is non-empty. Payloads may also carry the timing keys "log_ts" (local
// ISO date-time to the second), "local_hour" (0-23) and "ts_approx" (true when the entry had no
// time of its own and borrowed the latest one seen).
//
// An entry is read as its head and its first JSON object: text after that object (lines of other
// loggers) is not part of the message, and an entry is read no further than MAX_ENTRY_CHARS.
// So the events of a text never depend on how it was cut into chunks.
class LogParser {
 public:
  LogParser();
  ~LogParser();
  LogParser(LogParser&&) noexcept;
  LogParser& operator=(LogParser&&) noexcept;

  // Adds text and returns the events completed or newly decodable by it, in log order. The
  // newest entry is decoded as soon as its JSON is complete, without waiting for the next
  // entry; it never yields its events a second time. Only the unfinished newest entry is copied;
  // the complete entries of `chunk` are read where they lie.
  std::vector<DraftEvent> feed(std::string_view chunk);
  // Decodes what is left as a final entry (unless it was decoded already) and empties the
  // buffer.
  std::vector<DraftEvent> flush();
  // Forgets the unfinished entry and the latest timestamp (a new stream begins).
  void reset();

 private:
  struct Pending;  // incremental view of the unfinished entry, so re-checks cost only new text

  void decode_entry(std::string_view raw, std::vector<DraftEvent>& out);
  void append_to_newest(std::string_view text, std::vector<DraftEvent>& out);
  void complete_newest(std::string_view rest, std::vector<DraftEvent>& out);
  void take_tail(std::string_view text, std::vector<DraftEvent>& out);
  void early_decode(std::vector<DraftEvent>& out);
  void restart_newest();

  // The newest entry's text since its marker, while it may still yield events.
  std::string newest_;
  std::size_t newest_chars_ = 0;
  // The newest entry has been decoded (its JSON closed, or it reached the bound): the rest of it,
  // up to the next marker, is passed over.
  bool settled_ = false;
  // The end of the text so far when it could be the start of a marker.
  std::string carry_;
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
