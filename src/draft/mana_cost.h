#pragma once
// Mana costs in braces notation ("{2}{R}{W}"): their symbols and their mana value.
#include <string>
#include <string_view>
#include <vector>

namespace pellwyn::draft {

// Symbols in written order, upper-cased. "{" starts a symbol (dropping an unfinished one), "}"
// ends it; characters outside braces are ignored.
std::vector<std::string> parse_cost(std::string_view cost);
// Whole-number mana value: numbers count as themselves, X as nothing, a hybrid as its first
// number (or 1), anything else as 1.
int cost_value(std::string_view cost);
// True for a non-empty text of the digits 0 to 9 only.
bool all_digits(std::string_view text);

}  // namespace pellwyn::draft
