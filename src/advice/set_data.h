#pragma once
// The engine's view of one set: every card with its printed data, its 17lands statistics and one
// number, its value, on a scale that means the same in every set (standard deviations of the
// set's games-in-hand win rate from the set's mean). Built once per set and ratings refresh,
// then only read, so one SetData may serve any number of threads.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "advice/colours.h"
#include "advice/traits.h"
#include "core/json.h"
#include "core/models.h"

namespace pellwyn::advice {

// How many games of evidence the set's mean is worth: a card seen in this many games in hand is
// valued halfway between its own win rate and the mean. A 70 % card over 40 games is mostly noise;
// over 5,000 games it is real.
inline constexpr double PRIOR_GAMES = 250;
// Statistics from a source that gives no sample size (the catalog's cards) are trusted as if
// they came from this many games.
inline constexpr double ASSUMED_GAMES = 1000;
// Fewer rated cards than this and the set is not standardised (the grade rule of the ratings).
inline constexpr int MIN_RATED = 8;

struct CardInfo {
  std::string name;
  std::string mana_cost;
  double cmc = 0;
  Colours colours = 0;  // the card's colours; from the cost when the source gave none
  std::string type_line;
  std::string oracle_text;
  std::string rarity;  // "common", "uncommon", "rare", "mythic" or as given
  std::optional<double> gih_wr;
  std::optional<double> games;  // games in hand behind gih_wr
  std::optional<double> ata;    // average pick taken at
  std::optional<double> alsa;   // average last seen at

  // Filled by make_set.
  Traits traits;
  double value = 0;    // standard deviations above the set's mean, after shrinking
  bool rated = false;  // value comes from a win rate, not from rarity and type
};

struct SetData {
  std::string set_code;
  double mean = 0.55;    // mean GIH WR of the rated cards
  double spread = 0.03;  // their population standard deviation
  int rated = 0;         // cards with a win rate
  std::vector<CardInfo> cards;
  std::unordered_map<std::string, std::size_t> index;  // normalised name -> cards

  const CardInfo* find(std::string_view name) const;
};

// Works out traits and values and the name index. Later cards of a name already held are dropped.
SetData make_set(std::string set_code, std::vector<CardInfo> cards);

// A catalog card as the engine reads it; `games` from the ratings rows when known.
CardInfo info_from_card(const Card& card, std::optional<double> games = std::nullopt);

// The set as the catalog holds it: its cards (catalog order) and, for the sample sizes, the raw
// 17lands rows of its ratings cache (any JSON; without rows every card counts ASSUMED_GAMES).
SetData set_from_cards(std::string set_code, const std::vector<Card>& cards,
                       const Json& ratings_rows = Json());

// Normalised card name -> games in hand ("ever_drawn_game_count") of 17lands ratings rows, which
// the catalog's cards do not carry.
std::unordered_map<std::string, double> game_counts(const Json& ratings_rows);

// A set from rows that carry both Scryfall's keys ("name", "mana_cost", "cmc", "colors",
// "type_line", "oracle_text", "rarity") and 17lands' ("ever_drawn_win_rate",
// "ever_drawn_game_count", "avg_taken", "avg_seen"). Rows without a name are skipped; wrong
// types count as missing.
SetData set_from_rows(std::string set_code, const Json& rows);

// The value a card with no statistics gets: from its rarity and what it does.
double prior_value(const CardInfo& card);

}  // namespace pellwyn::advice
