#pragma once
// Small text helpers every layer may use.
#include <string_view>

namespace pellwyn {

// `text` without the ASCII white space (space, tab, line breaks, form feed, vertical tab) at
// either end. Text from outside is trimmed by this one rule everywhere.
constexpr std::string_view trim(std::string_view text) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace pellwyn
