/*
 * Builds a SetData from catalog cards or from raw rows, and values its cards on one scale. Both
 * sources are first turned into CardInfo records and then go through make_set, which indexes the
 * cards, measures the mean and spread of their win rates, and values each card against them. Those
 * passes must run in that order, since each needs the result of the one before. Lookups and the
 * index use the same name normalisation, which is what makes them meet.
 */
#include "advice/set_data.h"

#include <algorithm>
#include <cmath>

#include "data/card_rows.h"
#include "data/seventeenlands.h"
#include "data/text.h"

namespace pellwyn::advice {

namespace {

using data::field;

constexpr data::StatRange GAMES{1, 1e9};

// Rarity says how a set's designers rated a card; it is a weak guide, so these stay within
// about one standard deviation of the mean.
double rarity_prior(std::string_view rarity) {
  if (rarity == "mythic") return 0.8;
  if (rarity == "rare") return 0.5;
  if (rarity == "uncommon") return 0.0;
  // Common cards end here, and so does a rarity that is empty, unknown or spelled differently.
  return -0.3;
}

}  // namespace

// Gives null for an unknown name. The pointer leads into cards, so it is lost if that vector grows
// or the set is destroyed.
const CardInfo* SetData::find(std::string_view name) const {
  const auto it = index.find(data::normalize_name(name));
  return it == index.end() ? nullptr : &cards[it->second];
}

// Needs the traits filled in first. Basics are tested before other lands so that they get the
// lowest value. A rare removal creature gets 0.5 + 0.4 = 0.9.
double prior_value(const CardInfo& card) {
  const Traits& t = card.traits;
  if (t.basic) return -4.0;
  if (t.land) return t.fixing ? -0.6 : -1.2;
  double value = rarity_prior(card.rarity);
  if (t.removal) value += 0.4;
  if (!t.creature && !t.removal && !t.trick) value -= 0.2;
  return value;
}

SetData make_set(std::string set_code, std::vector<CardInfo> cards) {
  SetData set;
  set.set_code = std::move(set_code);
  set.cards.reserve(cards.size());
  for (CardInfo& card : cards) {
    std::string key = data::normalize_name(card.name);
    if (key.empty() || set.index.count(key)) continue;
    card.traits = traits_of(card.mana_cost, card.cmc, card.type_line, card.oracle_text);
    // The cost's colours come from traits_of, so this must follow it.
    if (card.colours == 0) card.colours = card.traits.cost_colours;
    // The size before the push is the position the card is about to take; swapping these two lines
    // would make each entry point one too far.
    set.index.emplace(std::move(key), set.cards.size());
    set.cards.push_back(std::move(card));
  }

  double sum = 0, squares = 0;
  for (const CardInfo& card : set.cards) {
    if (!card.gih_wr) continue;
    ++set.rated;
    sum += *card.gih_wr;
    squares += *card.gih_wr * *card.gih_wr;
  }
  // With too few rated cards, mean and spread keep their defaults and each card is valued by
  // prior_value.
  if (set.rated >= MIN_RATED) {
    set.mean = sum / set.rated;
    // Rounding can push the difference slightly below zero when the rates are nearly equal, and
    // the square root would then fail.
    const double variance = std::max(0.0, squares / set.rated - set.mean * set.mean);
    // Identical win rates have no spread, so a small one is used to avoid dividing by zero below.
    set.spread = variance > 0 ? std::sqrt(variance) : 0.01;
  }
  for (CardInfo& card : set.cards) {
    card.rated = card.gih_wr && set.rated >= MIN_RATED;
    if (!card.rated) {
      card.value = prior_value(card);
      continue;
    }
    const double n = card.games.value_or(ASSUMED_GAMES);
    // With a mean of 0.55 and a spread of 0.03, a card at 0.61 over 250 games shrinks to 0.58 and
    // is valued at 1.0. With no game count it is taken as 1,000 games, giving 0.598 and a value of
    // 1.6.
    const double shrunk = (n * *card.gih_wr + PRIOR_GAMES * set.mean) / (n + PRIOR_GAMES);
    card.value = (shrunk - set.mean) / set.spread;
  }
  return set;
}

// Traits, value and rated are left at their defaults until make_set fills them.
CardInfo info_from_card(const Card& card, std::optional<double> games) {
  CardInfo info;
  info.name = card.name;
  info.mana_cost = card.mana_cost;
  info.cmc = card.cmc;
  info.colours = colours_of(card.colors);
  info.type_line = card.type_line;
  info.oracle_text = card.oracle_text;
  info.rarity = card.rarity;
  info.gih_wr = card.gih_wr;
  info.games = games;
  info.ata = card.ata;
  info.alsa = card.alsa;
  return info;
}

SetData set_from_cards(std::string set_code, const std::vector<Card>& cards,
                       const Json& ratings_rows) {
  const auto games = game_counts(ratings_rows);
  std::vector<CardInfo> infos;
  infos.reserve(cards.size());
  for (const Card& card : cards) {
    // Cards and rows are joined by normalised name. A card without a matching row gets no game
    // count.
    const auto it = games.find(data::normalize_name(card.name));
    infos.push_back(
        info_from_card(card, it == games.end() ? std::nullopt : std::optional(it->second)));
  }
  return make_set(std::move(set_code), std::move(infos));
}

std::unordered_map<std::string, double> game_counts(const Json& ratings_rows) {
  std::unordered_map<std::string, double> out;
  if (!ratings_rows.is_array()) return out;
  for (const Json& row : ratings_rows) {
    const std::string name = data::text_of(field(row, "name"));
    const auto games = data::statistic(field(row, "ever_drawn_game_count"), GAMES);
    // When a name appears twice the later row wins, unlike make_set, which keeps the first card.
    if (!name.empty() && games) out[data::normalize_name(name)] = *games;
  }
  return out;
}

SetData set_from_rows(std::string set_code, const Json& rows) {
  std::vector<CardInfo> cards;
  // Rows that are not an array give an empty set with the default mean and spread.
  if (rows.is_array()) {
    for (const Json& row : rows) {
      CardInfo card;
      card.name = data::string_field(row, "name");
      if (card.name.empty()) continue;
      card.mana_cost = data::string_field(row, "mana_cost");
      card.cmc = data::to_real(field(row, "cmc")).value_or(0.0);
      if (const Json& colors = field(row, "colors"); colors.is_array()) {
        for (const Json& c : colors) card.colours |= colours_of(data::text_of(c));
      }
      card.type_line = data::string_field(row, "type_line");
      card.oracle_text = data::string_field(row, "oracle_text");
      card.rarity = data::string_field(row, "rarity");
      card.gih_wr = data::statistic(field(row, "ever_drawn_win_rate"), data::RATE);
      card.games = data::statistic(field(row, "ever_drawn_game_count"), GAMES);
      card.ata = data::statistic(field(row, "avg_taken"), data::PICK);
      card.alsa = data::statistic(field(row, "avg_seen"), data::PICK);
      cards.push_back(std::move(card));
    }
  }
  return make_set(std::move(set_code), std::move(cards));
}

}  // namespace pellwyn::advice
