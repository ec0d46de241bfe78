/*
 * Sorts one card into drafter's categories by plain substring tests on its type line and rules
 * text, and counts the coloured symbols of its cost. The type line is searched as given, while
 * removal, trick and fixing phrases are searched in a lower-cased copy of the rules text. The
 * order in traits_of matters: land is settled first because basic, removal and both fixing
 * branches depend on it, and removal is settled before trick. Nothing is kept between calls.
 */
#include "advice/traits.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "draft/mana_cost.h"

namespace pellwyn::advice {

namespace {

std::string lowered(std::string_view text) {
  std::string out(text);
  // Only A to Z are folded, byte by byte, so the bytes of accented letters in UTF-8 pass through
  // unchanged.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool has(const std::string& text, std::string_view what) {
  return text.find(what) != std::string::npos;
}

bool has_any(const std::string& text, std::initializer_list<std::string_view> what) {
  return std::any_of(what.begin(), what.end(), [&](std::string_view w) { return has(text, w); });
}

// Rules text that deals with an opposing creature for good. Bounce and tapping are tempo, not
// removal, except the auras that keep a creature from ever attacking or blocking again.
bool is_removal(const std::string& text) {
  // The phrases are compared with lowered text, so a capital letter in one would keep it from
  // matching. An open end such as "gets -" takes in every amount, -1/-1 as well as -5/-5.
  return has_any(text, {"destroy target creature",
                        "destroy target nonland",
                        "destroy target permanent",
                        "destroy target artifact or creature",
                        "destroy target creature or",
                        "exile target creature",
                        "exile target nonland",
                        "exile target permanent",
                        "exile target artifact or creature",
                        "damage to any target",
                        "damage to target creature",
                        "damage to each creature",
                        "damage to target attacking",
                        "damage to target blocking",
                        "damage to target tapped",
                        "fights target",
                        "fight target",
                        "fights up to one target",
                        "target creature gets -",
                        "target creature an opponent controls gets -",
                        "each creature gets -",
                        "opponent sacrifices a creature",
                        "each opponent sacrifices",
                        "enchanted creature can't attack or block",
                        "enchanted creature can't block, and its activated",
                        "enchanted creature doesn't untap"});
}

bool is_trick(const std::string& text, std::string_view type_line) {
  // The type line is not lowered, hence the capital. A sorcery with the same pump text is no
  // trick.
  if (type_line.find("Instant") == std::string_view::npos) return false;
  return has_any(text, {"target creature gets +", "target creature you control gets +",
                        "creatures you control get +", "gains indestructible", "gains hexproof",
                        "+1/+1 counter on target creature"});
}

// The colours named by brace symbols in rules text ("add {G} or {U}").
Colours symbol_colours(std::string_view text) {
  Colours out = 0;
  // The search resumes just after each opening brace, and an unclosed brace ends it with the
  // colours found so far. Only one-character symbols are looked up, so {2/W} adds nothing here.
  for (size_t open = text.find('{'); open != std::string_view::npos;
       open = text.find('{', open + 1)) {
    const size_t close = text.find('}', open);
    if (close == std::string_view::npos) break;
    const std::string_view symbol = text.substr(open + 1, close - open - 1);
    if (symbol.size() == 1) out |= colours_of(symbol);
  }
  return out;
}

}  // namespace

Traits traits_of(std::string_view mana_cost, double cmc, std::string_view type_line,
                 std::string_view oracle_text) {
  Traits t;
  const std::string text = lowered(oracle_text);
  t.land = type_line.find("Land") != std::string_view::npos;
  t.basic = type_line.find("Basic") != std::string_view::npos && t.land;
  t.creature = type_line.find("Creature") != std::string_view::npos;
  t.removal = !t.land && is_removal(text);
  // A card that fits both lists counts once, as removal.
  t.trick = !t.removal && is_trick(text, type_line);
  // A finite value is held to 0 through 20 and loses its fraction, so 2.5 becomes 2. NaN and
  // infinity fall back to the printed cost.
  t.mana_value = std::isfinite(cmc) ? static_cast<int>(std::clamp(cmc, 0.0, 20.0))
                                    : draft::cost_value(mana_cost);
  // A zero is checked against the cost when there is one, under the same cap of 20. An empty cost
  // leaves it at zero.
  if (t.mana_value == 0 && !mana_cost.empty())
    t.mana_value = std::min(draft::cost_value(mana_cost), 20);

  for (const std::string& symbol : draft::parse_cost(mana_cost)) {
    Colours in_symbol = 0;
    bool phyrexian_or_generic = false;
    for (char c : symbol) {
      if (const int i = colour_index(c); i >= 0)
        in_symbol |= bit(i);
      else if (c != '/')
        phyrexian_or_generic = true;
    }
    const int n = colour_count(in_symbol);
    // Generic symbols name no colour, so they add no pips.
    if (n == 0) continue;
    t.cost_colours |= in_symbol;
    // {W/U} can be paid with either; {2/W} and {W/P} need the colour less than {W} does.
    const float share = (n > 1 || phyrexian_or_generic) ? 0.5f : 1.0f;
    // A cost of {1}{W}{W/U} ends with 1.5 white pips and 0.5 blue.
    for (int i = 0; i < 5; ++i)
      if (in_symbol & bit(i)) t.pips[static_cast<size_t>(i)] += share;
  }

  const bool any_colour = has_any(text, {"mana of any color", "mana of any one color"});
  const bool searches_basic = has(text, "search your library for a basic land");
  // A basic land enters neither branch: it keeps produces at 0 and is not fixing.
  if (t.land && !t.basic) {
    // Symbols are read from the text as printed, with its capitals; a land that makes a single
    // colour sets produces but falls short of the two that fixing needs.
    t.produces = any_colour ? Colours{0x1f} : symbol_colours(oracle_text);
    if (searches_basic) t.produces = 0x1f;
    t.fixing = colour_count(t.produces) >= 2;
  } else if (!t.land && (any_colour || searches_basic || has(text, "create a treasure"))) {
    t.produces = 0x1f;
    t.fixing = true;
  }
  return t;
}

}  // namespace pellwyn::advice
