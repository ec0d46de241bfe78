#pragma once
// The Scryfall card database: a set's printings, the bonus sheets opened in its boosters, the
// set of a card given its MTG Arena id, and the choice of a card's image.
//
// Scryfall locks a client out for 30 s when it sends more than 2 searches or 10 other API
// requests per second, so every request made here waits its turn on two process-wide pacers:
// searches start at least 500 ms apart, and any two API requests at least 100 ms apart, whatever
// thread sends them. A 429 answer is an error like any other status and is never retried.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "net/http_client.h"

namespace pellwyn::data {

inline constexpr std::string_view SCRYFALL = "https://api.scryfall.com";

// The largest answer taken from Scryfall; a page of a search is about 1 MB.
inline constexpr std::size_t SCRYFALL_MAX_BYTES = 16u << 20;

// Bonus-sheet set types opened inside the parent set's boosters.
inline constexpr std::array<std::string_view, 3> DRAFTABLE_CHILD_TYPES = {
    "spellbook", "masterpiece", "draft_innovation"};

// The process-wide spacing of Scryfall requests (defaults 500 ms and 100 ms). Tests shrink
// them; the program never changes them.
void set_scryfall_spacing(std::chrono::milliseconds search_gap, std::chrono::milliseconds api_gap);

// The printings a search gathered, and whether it ran to its end: its last page said there were
// no more (or the first page said nothing matches). An incomplete list is still usable for the
// run, but must not be kept as the set's printings.
struct SetCards {
  std::vector<Json> cards;
  bool complete = false;
};

class Scryfall {
 public:
  // api_base: scheme and host of the API ("/cards/arena/…", "/sets"); search_base: of the card
  // search ("/cards/search"), the API's own when empty. No trailing slash.
  explicit Scryfall(std::string api_base = std::string(SCRYFALL), std::string search_base = "");

  // Every printing of the set (bonus extras included), in page order. A 404 ends the search
  // with what was gathered. Throws on transport errors, other statuses >= 400 ("HTTP {status}")
  // and bodies that are not JSON. Without a client, one with a 30 s time-out is used.
  std::vector<Json> fetch_set_cards(std::string_view set_code,
                                    net::HttpClient* http = nullptr) const;
  // The same, saying whether the search ran to its end. A page that is no search result, or a
  // 404 after the first page, ends the search early with what was gathered.
  SetCards search_set_cards(std::string_view set_code, net::HttpClient* http = nullptr) const;

  // Codes of the sets filed under this parent with a type of DRAFTABLE_CHILD_TYPES, in listed
  // order. Never throws: any failure gives an empty list.
  std::vector<std::string> fetch_bonus_sheets(std::string_view set_code,
                                              net::HttpClient* http = nullptr) const;
  // The same, but absent when the set list could not be had: "no bonus sheets" and "could not
  // tell" differ when the answer is to be kept.
  std::optional<std::vector<std::string>> find_bonus_sheets(std::string_view set_code,
                                                            net::HttpClient* http = nullptr) const;

  // The majority set (upper case) of the first `sample` non-zero ids, or "". Per-id failures and
  // non-200 answers are skipped; a body that is not JSON throws. Own client: 15 s time-out.
  std::string set_for_arena_ids(const std::vector<int64_t>& arena_ids, int sample = 5,
                                net::HttpClient* http = nullptr) const;

  const std::string& api_base() const { return api_base_; }
  const std::string& search_base() const { return search_base_; }

 private:
  std::string api_base_;
  std::string search_base_;
};

// Trimmed, upper-cased, blanks ignored; the most frequent code, the first seen among equals.
std::string majority_set(const std::vector<std::string>& codes);

// The "normal" (else "small", else "large") image of the card's first face, or of the card.
std::optional<std::string> small_image_uri(const Json& card);

}  // namespace pellwyn::data
