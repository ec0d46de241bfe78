#pragma once
// The two requests the engine answers, as the client sends them, and their checked reading from
// JSON: a request that cannot be answered sensibly (wrong types, an empty pack, more cards than
// any draft holds) gives a message for the caller to return, never an exception.
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace pellwyn::advice {

// Bounds well past any real draft: a pack holds at most 15 cards, a pool 45 (a Sealed pool 90
// with every bonus card), and the client sends the last 24 seen packs.
inline constexpr std::size_t MAX_PACK = 30;
inline constexpr std::size_t MAX_POOL = 120;
inline constexpr std::size_t MAX_SEEN = 48;
inline constexpr std::size_t MAX_NAME_BYTES = 200;

struct SeenPack {
  int pack = 0;
  int pick = 0;
  std::vector<std::string> names;
};

struct AnalyzeRequest {
  std::string draft_id;
  int pack_number = 1;
  int pick_number = 1;
  std::string format = "PremierDraft";
  std::string set_code;
  std::vector<std::string> pack;
  std::vector<std::string> pool;
  std::vector<SeenPack> seen;  // oldest first
  int picks = 1;               // cards taken from this pack at once
};

struct DeckRequest {
  std::vector<std::string> pool;
  std::string format = "Sealed";
  std::string set_code;
  std::string event_id;
};

template <typename Request>
struct Checked {
  std::optional<Request> request;
  std::string error;  // why there is no request
};

Checked<AnalyzeRequest> read_analyze_request(const Json& body);
Checked<DeckRequest> read_deck_request(const Json& body);

}  // namespace pellwyn::advice
