#pragma once
// The plain records every subsystem passes around.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace pellwyn {

// The canonical colour order; every sort or join of colour letters follows it.
// The canonical event formats: what the log's event names are read as, and the limited formats
// the sign-in gate applies to.
inline constexpr std::array<std::string_view, 7> EVENT_FORMATS = {
    "PremierDraft",     "TradDraft", "QuickDraft", "PickTwoDraft",
    "PickTwoTradDraft", "Sealed",    "TradSealed"};

inline constexpr std::array<char, 5> WUBRG = {'W', 'U', 'B', 'R', 'G'};

// Signing in to an existing account with e-mail and password, or creating one.
enum class PasswordMode { SignIn, Register };

// Where a card's grade came from. Its texts: "none", "17lands", "demo".
enum class RatingSource { None, SeventeenLands, Demo };
std::string_view to_text(RatingSource source);
std::optional<RatingSource> rating_source_from_text(std::string_view text);

// How identification decided about one on-screen card rectangle. Its texts: "none", "phash",
// "fused", "deduced", "unsure" (a near tie that is not guessed).
enum class MatchMethod { None, Phash, Fused, Deduced, Unsure };
std::string_view to_text(MatchMethod method);
std::optional<MatchMethod> match_method_from_text(std::string_view text);

// What the draft session's pack was learned from. Its texts: "none", "log", "vision", "fused",
// "demo".
enum class PackSource { None, Log, Vision, Fused, Demo };
std::string_view to_text(PackSource source);
std::optional<PackSource> pack_source_from_text(std::string_view text);

// One card of the set being drafted. Shared between the catalog (which owns and updates it),
// the draft session's pack and pool, and the vision side, through std::shared_ptr<Card>.
struct Card {
  std::string name;
  std::optional<int64_t> arena_id;
  std::string set_code;
  std::string mana_cost;
  double cmc = 0.0;
  std::vector<std::string> colors;
  std::vector<std::string> color_identity;
  std::string type_line;
  std::string oracle_text;
  std::string rarity;
  std::optional<std::string> image_uri;
  std::optional<std::string> phash;
  std::vector<std::string> art_uris;
  std::vector<std::string> art_hashes;
  std::optional<double> gih_wr;
  std::optional<double> ata;
  std::optional<double> alsa;
  std::optional<double> iwd;
  std::optional<double> play_rate;
  std::string grade = "?";
  RatingSource rating_source = RatingSource::None;

  bool is_land() const;
  bool is_creature() const;
  // "C" for a colourless card, else its colours in WUBRG order without repeats.
  std::string color_key() const;
  // A copy whose scalar fields can be changed without touching the catalog's card.
  Card copy_ratings() const;
};

using CardPtr = std::shared_ptr<Card>;

// What identification decided about one on-screen card rectangle.
struct SlotMatch {
  int index = 0;
  std::optional<Card> card;
  double confidence = 0.0;
  MatchMethod method = MatchMethod::None;
  std::array<double, 4> norm_rect{};  // x, y, width, height as fractions of the frame
};

// One advice row for the pack on screen.
struct PackAdvice {
  Card card;
  double score = 0.0;
  std::string reason;
  std::optional<int> slot;
};

// One draft-related happening decoded from the game's log.
struct DraftEvent {
  // "event_join", "pack", "pick", "seen_pack" (a pick with the pack it was made from),
  // "complete", "course", "rank", "inventory"
  std::string kind;
  Json payload = Json::object();
  bool live = true;
};

}  // namespace pellwyn
