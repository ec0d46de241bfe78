/*
 * Converts colour sets to and from letters and words. Parsing goes through colour_index, whose -1
 * makes both colours_of overloads skip other characters, and repeated letters fold into one bit.
 * Output walks the bits upwards, so it comes out in WUBRG order whatever the input order.
 */
#include "advice/colours.h"

#include <bit>

namespace pellwyn::advice {

int colour_index(char letter) {
  switch (letter) {
    case 'W':
    case 'w':
      return 0;
    case 'U':
    case 'u':
      return 1;
    case 'B':
    case 'b':
      return 2;
    case 'R':
    case 'r':
      return 3;
    case 'G':
    case 'g':
      return 4;
    default:
      return -1;
  }
}

int colour_count(Colours colours) { return std::popcount(static_cast<unsigned>(colours)); }

std::string letters(Colours colours) {
  std::string out;
  for (int i = 0; i < 5; ++i)
    if (colours & bit(i)) out += LETTERS[i];
  return out;
}

Colours colours_of(std::string_view text) {
  Colours out = 0;
  for (char c : text)
    if (const int i = colour_index(c); i >= 0) out |= bit(i);
  return out;
}

Colours colours_of(const std::vector<std::string>& texts) {
  Colours out = 0;
  for (const auto& t : texts) out |= colours_of(t);
  return out;
}

std::string colour_words(Colours colours) {
  std::vector<std::string_view> words;
  for (int i = 0; i < 5; ++i)
    if (colours & bit(i)) words.push_back(COLOUR_NAMES[i]);
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    // Only the last word gets "and": three colours read "white, blue and red", and an empty set
    // gives "".
    if (i > 0) out += i + 1 == words.size() ? " and " : ", ";
    out += words[i];
  }
  return out;
}

}  // namespace pellwyn::advice
