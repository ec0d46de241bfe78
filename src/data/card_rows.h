#pragma once
// Turning outside rows into the catalog's cards: Scryfall printings and 17lands ratings rows,
// merged into one table of cards keyed by name and by MTG Arena id. Pure: no files, no network.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "core/models.h"

namespace pellwyn::data {

// Lower-cased, cut at the first "//", trimmed: a two-faced card is found by its front face.
std::string normalize_name(std::string_view name);

// The cards of one set, in the order they were first met (main set, bonus sheets, cards known
// only to 17lands), with their two look-ups.
struct CardTable {
  std::vector<CardPtr> order;
  std::unordered_map<std::string, CardPtr> by_name;  // normalised name
  std::unordered_map<int64_t, CardPtr> by_arena_id;  // every Arena id of every printing
};

// The fields read from Scryfall cards and from ratings rows; cache files are cut down to them.
extern const std::vector<std::string> SCRYFALL_KEYS;
extern const std::vector<std::string> RATINGS_KEYS;

// The value under the first of the keys that is present and neither null, false, zero nor
// empty; the last key's value as it stands when none is.
const Json& first_non_empty(const Json& row, std::string_view first, std::string_view second);

// Adds the Scryfall printings of `rows` (set, then bonus sheets) to the table: one card per
// name, one art URL per printing that exists in the game. `set` is the requested set code,
// used when a row names none.
void add_scryfall_rows(CardTable& table, const Json& rows, const std::string& set);

// Merges 17lands ratings rows into the table: statistics, grades and Arena ids onto the cards
// of the same name, and a new card for a name the table lacks.
void merge_ratings_rows(CardTable& table, const Json& rows, const std::string& set);

}  // namespace pellwyn::data
