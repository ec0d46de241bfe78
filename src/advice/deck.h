#pragma once
// Building a 40-card deck from a finished pool: two main colours, 23 spells by value within a
// playable curve, and 17 lands split by the coloured mana the spells ask for. A pure function.
#include <array>
#include <string>
#include <vector>

#include "advice/colours.h"
#include "advice/request.h"
#include "advice/set_data.h"
#include "core/json.h"

namespace pellwyn::advice {

inline constexpr int DECK_SIZE = 40;
inline constexpr int SPELLS = 23;
inline constexpr int LANDS = 17;

struct DeckCard {
  std::string name;
  int count = 1;
};

struct Deck {
  Colours colours = 0;          // the main colours: at most two
  Colours splash = 0;           // a third colour for one or two strong cards, with fixing
  std::vector<DeckCard> cards;  // every card of the deck but the basic lands, pool cards only
  std::array<int, 5> basics{};  // basic lands per colour, WUBRG order
  std::string reasoning;

  int size() const;
};

Deck build_deck(const DeckRequest& request, const SetData& set);

// The deck in the service's wire format: "colors", "spells", "lands", "reasoning".
Json to_json(const Deck& deck);

}  // namespace pellwyn::advice
