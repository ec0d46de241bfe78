/*
 * Answers type and colour questions about a card, and turns three enums into their texts and back.
 * Each enum has one constant table of value and text pairs, which both directions read, so they
 * cannot drift apart. text_in searches a table by value and value_in by text; the public to_text
 * and from_text functions only choose the table.
 */
#include "core/models.h"

#include <algorithm>
#include <array>
#include <utility>

namespace pellwyn {

// A case-sensitive search anywhere in the line, so "Land Creature" counts as both a land and a
// creature.
bool Card::is_land() const { return type_line.find("Land") != std::string::npos; }

bool Card::is_creature() const { return type_line.find("Creature") != std::string::npos; }

std::string Card::color_key() const {
  if (colors.empty()) return "C";
  std::string key;
  // Walking WUBRG instead of the card's own list gives the fixed order and drops repeats: {"G",
  // "W", "G"} becomes "WG".
  for (char c : WUBRG) {
    bool present = std::any_of(colors.begin(), colors.end(),
                               [c](const std::string& s) { return s.size() == 1 && s[0] == c; });
    if (present) key += c;
  }
  return key;
}

Card Card::copy_ratings() const { return *this; }

namespace {

// N must equal the number of rows. A larger N would still compile and leave rows pairing None with
// an empty text, which value_in would then accept.
template <typename Enum, std::size_t N>
using Texts = std::array<std::pair<Enum, std::string_view>, N>;

constexpr Texts<RatingSource, 3> RATING_SOURCES = {{{RatingSource::None, "none"},
                                                    {RatingSource::SeventeenLands, "17lands"},
                                                    {RatingSource::Demo, "demo"}}};
constexpr Texts<MatchMethod, 5> MATCH_METHODS = {{{MatchMethod::None, "none"},
                                                  {MatchMethod::Phash, "phash"},
                                                  {MatchMethod::Fused, "fused"},
                                                  {MatchMethod::Deduced, "deduced"},
                                                  {MatchMethod::Unsure, "unsure"}}};
constexpr Texts<PackSource, 5> PACK_SOURCES = {{{PackSource::None, "none"},
                                                {PackSource::Log, "log"},
                                                {PackSource::Vision, "vision"},
                                                {PackSource::Fused, "fused"},
                                                {PackSource::Demo, "demo"}}};

template <typename Enum, std::size_t N>
std::string_view text_in(const Texts<Enum, N>& texts, Enum value) {
  for (const auto& [v, text] : texts)
    if (v == value) return text;
  // A value without a row reads as the first row's text, so None has to stay first in every table.
  return texts.front().second;
}

template <typename Enum, std::size_t N>
std::optional<Enum> value_in(const Texts<Enum, N>& texts, std::string_view text) {
  for (const auto& [v, t] : texts)
    if (t == text) return v;
  // Unknown text gives no value, which callers can tell apart from "none". The match is exact:
  // "Phash" is not "phash".
  return std::nullopt;
}

}  // namespace

std::string_view to_text(RatingSource source) { return text_in(RATING_SOURCES, source); }
std::optional<RatingSource> rating_source_from_text(std::string_view text) {
  return value_in(RATING_SOURCES, text);
}

std::string_view to_text(MatchMethod method) { return text_in(MATCH_METHODS, method); }
std::optional<MatchMethod> match_method_from_text(std::string_view text) {
  return value_in(MATCH_METHODS, text);
}

std::string_view to_text(PackSource source) { return text_in(PACK_SOURCES, source); }
std::optional<PackSource> pack_source_from_text(std::string_view text) {
  return value_in(PACK_SOURCES, text);
}

}  // namespace pellwyn
