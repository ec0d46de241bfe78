/*
 * Splits a braced mana cost into symbols and adds up their value. cost_value relies on parse_cost
 * for upper-casing, so "{x}" is recognised as X.
 */
#include "draft/mana_cost.h"

#include <QString>
#include <algorithm>

namespace pellwyn::draft {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<std::string> parse_cost(std::string_view cost) {
  std::vector<std::string> symbols;
  std::string current;
  bool open = false;
  for (char c : cost) {
    if (c == '{') {
      current.clear();
      open = true;
    } else if (c == '}') {
      if (open && !current.empty())
        symbols.push_back(QString::fromStdString(current).toUpper().toStdString());
      current.clear();
      open = false;
    } else if (open) {
      current += c;
    }
  }
  // A symbol still open at the end of the text is dropped.
  return symbols;
}

int cost_value(std::string_view cost) {
  int total = 0;
  for (const auto& s : parse_cost(cost)) {
    if (all_digits(s)) {
      // The length check keeps stoi within range. "{2}{R}{W}" gives 2 + 1 + 1 = 4.
      total += s.size() > 4 ? 9999 : std::stoi(s);
    } else if (s == "X") {
      continue;
    } else if (auto slash = s.find('/'); slash != std::string::npos) {
      // "2/W" counts 2 and "W/U", with no number on either side, counts 1.
      std::string a = s.substr(0, slash), b = s.substr(slash + 1);
      if (all_digits(a) && a.size() <= 4)
        total += std::stoi(a);
      else if (all_digits(b) && b.size() <= 4)
        total += std::stoi(b);
      else
        total += 1;
    } else {
      total += 1;
    }
  }
  return total;
}

}  // namespace pellwyn::draft
