#pragma once
// What a card does in a Limited deck, read from its printed cost, type line and rules text:
// the counts a drafter keeps an eye on (creatures, removal, tricks, fixing, the curve) and the
// coloured mana symbols the basic lands must pay for.
#include <array>
#include <string_view>

#include "advice/colours.h"

namespace pellwyn::advice {

struct Traits {
  bool land = false;
  bool basic = false;  // a basic land: never a pick, never a spell
  bool creature = false;
  bool removal = false;
  bool trick = false;   // an instant that wins a combat rather than killing outright
  bool fixing = false;  // makes mana of colours outside a two-colour deck
  int mana_value = 0;
  std::array<float, 5> pips{};  // coloured symbols of the cost; a hybrid symbol counts half each
  Colours cost_colours = 0;     // colours named by the cost
  Colours produces = 0;         // what a land or fixer can make
};

Traits traits_of(std::string_view mana_cost, double cmc, std::string_view type_line,
                 std::string_view oracle_text);

}  // namespace pellwyn::advice
