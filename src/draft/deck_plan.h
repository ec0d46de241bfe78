#pragma once
// What the deck window lists for a built deck: the decklist (spells by mana value, then the
// basic lands) and the cards of the pool to take out of it, worked out from the service's deck
// answer and the pool alone. A pure function: the window only draws the result.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace pellwyn::draft {

enum class RowStyle { Head, Row, Land };

struct DeckRow {
  std::string text;
  RowStyle style = RowStyle::Row;
  std::optional<std::string> mana_cost;  // spells only
  bool operator==(const DeckRow&) const = default;
};

struct DeckPlan {
  std::string title;      // "WU deck" or "Recommended deck"
  std::string subtitle;   // "{spells} spells · {lands} lands · {total} cards[ · {n} to cut]"
  std::string reasoning;  // why this build, as the service wrote it
  std::vector<DeckRow> deck_rows;
  std::vector<DeckRow> side_rows;  // empty when every pool card made the deck
};

// The mana cost of a card by name, empty when unknown.
using CostLookup = std::function<std::string(const std::string& name)>;

// `answer` is the service's deck answer (read leniently), `pool` the pool's card names in pick
// order. A pool card uses up one deck copy of its front face ("A" and "A // B" are one card);
// what is left over is cut, most copies first.
DeckPlan plan_deck(const Json& answer, const std::vector<std::string>& pool,
                   const CostLookup& cost_of);

// The basic land named by a colour letter, or the key itself.
std::string basic_land_name(const std::string& key);

}  // namespace pellwyn::draft
