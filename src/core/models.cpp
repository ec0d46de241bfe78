#include "core/models.h"

#include <algorithm>

namespace pellwyn {

bool Card::is_land() const { return type_line.find("Land") != std::string::npos; }

bool Card::is_creature() const { return type_line.find("Creature") != std::string::npos; }

std::string Card::color_key() const {
  if (colors.empty()) return "C";
  std::string key;
  for (char c : WUBRG) {
    bool present = std::any_of(colors.begin(), colors.end(),
                               [c](const std::string& s) { return s.size() == 1 && s[0] == c; });
    if (present) key += c;
  }
  return key;
}

Card Card::copy_ratings() const { return *this; }

}  // namespace pellwyn
