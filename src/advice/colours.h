#pragma once
// Colours as a small bit set in WUBRG order, so that "is this card inside my two colours" is one
// mask test on the hot path instead of a walk over letter lists.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pellwyn::advice {

using Colours = std::uint8_t;  // bit i is WUBRG[i]

inline constexpr std::array<char, 5> LETTERS = {'W', 'U', 'B', 'R', 'G'};
inline constexpr std::array<std::string_view, 5> COLOUR_NAMES = {"white", "blue", "black", "red",
                                                                 "green"};

// The index of a colour letter in WUBRG order (either case), or -1.
int colour_index(char letter);
inline Colours bit(int index) { return static_cast<Colours>(1u << index); }
// Whether every colour of `card` is one of `main` (a colourless card fits anywhere).
inline bool inside(Colours card, Colours main) { return (card & ~main) == 0; }
int colour_count(Colours colours);
// The letters of the set, in WUBRG order ("" for none).
std::string letters(Colours colours);
// Every WUBRG letter found in the texts (other characters are ignored).
Colours colours_of(const std::vector<std::string>& texts);
Colours colours_of(std::string_view text);
// "white and blue", "red": for sentences a player reads.
std::string colour_words(Colours colours);

}  // namespace pellwyn::advice
