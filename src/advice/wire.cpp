// The answers in the service's wire format: lower camel case keys, colours as single letters.
#include <cmath>

#include "advice/analysis.h"
#include "advice/deck.h"

namespace pellwyn::advice {

namespace {

// Starting from Json::array() makes an empty input come out as [] and not as null. Callers holding
// a colour mask turn it into letters first.
Json letter_array(std::string_view letters_in_order) {
  Json out = Json::array();
  for (char c : letters_in_order) out.push_back(std::string(1, c));
  return out;
}

Json names(const std::vector<std::string>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item);
  return out;
}

// The lane's own colours go out as one string, while contested and cut go out as arrays of single
// letters.
Json lane_json(const Lane& lane) {
  return Json{{"commitment", lane.commitment},
              {"colors", letters(lane.colours)},
              {"contested", letter_array(letters(lane.contested))},
              {"cut", letter_array(letters(lane.cut))},
              {"hole", lane.hole},
              {"watch", lane.watch}};
}

Json table_json(const TableRead& table) {
  Json colours = Json::array();
  for (const TableColour& c : table.colours) {
    // The keys here spell colour with a u, while the lane and deck objects write "colors". Keys
    // are part of the wire format, so each spelling has to stay as it is.
    colours.push_back({{"colour", std::string(1, LETTERS[static_cast<size_t>(c.colour)])},
                       {"score", c.score},
                       {"tier", c.tier},
                       {"late", names(c.late)},
                       {"wheeled", names(c.wheeled)}});
  }
  return Json{{"colours", std::move(colours)},
              {"from", table.from},
              {"wheelsAt", table.wheels_at},
              {"pack", table.pack},
              {"bots", table.bots},
              {"cuts", table.cuts}};
}

Json pool_json(const PoolSummary& pool) {
  // The labels run parallel to pool.curve, entry 0 being "1" and entry 5 "6+". The loop below
  // takes its bound from the curve, so the curve may hold at most six entries.
  static const char* const BUCKETS[] = {"1", "2", "3", "4", "5", "6+"};
  Json curve = Json::object();
  for (size_t i = 0; i < pool.curve.size(); ++i) curve[BUCKETS[i]] = pool.curve[i];
  return Json{{"playables", pool.playables},    {"target", pool.target},
              {"creatures", pool.creatures},    {"removal", pool.removal},
              {"cardsLeft", pool.cards_left},   {"tricks", pool.tricks},
              {"fixing", pool.fixing},          {"curve", std::move(curve)},
              {"shortOn", names(pool.short_on)}};
}

}  // namespace

// Picks keep the order they have in the analysis. The value colours_open is already a run of
// letters, so it goes to letter_array without the mask conversion used for the lane.
Json to_json(const Analysis& a) {
  Json picks = Json::array();
  for (const PickVerdict& p : a.picks)
    picks.push_back({{"name", p.name}, {"grade", p.grade}, {"reason", p.reason}});
  return Json{{"picks", std::move(picks)},
              {"best", a.best},
              {"second", a.second},
              {"runnerUp", a.runner_up},
              {"colorsOpen", letter_array(a.colours_open)},
              {"deckDirection", a.deck_direction},
              {"summary", a.summary},
              {"warning", a.warning},
              {"lane", lane_json(a.lane)},
              {"table", table_json(a.table)},
              {"pool", pool_json(a.pool)}};
}

Json to_json(const Deck& deck) {
  Json spells = Json::array();
  for (const DeckCard& c : deck.cards) spells.push_back({{"name", c.name}, {"count", c.count}});
  Json lands = Json::object();
  // A colour with no basics gets no key: a deck of nine and eight basics in two colours yields two
  // entries, and a deck without basics yields {}. Index i must mean the same colour in basics and
  // LETTERS.
  for (size_t i = 0; i < deck.basics.size(); ++i)
    if (deck.basics[i] > 0) lands[std::string(1, LETTERS[i])] = deck.basics[i];
  return Json{{"colors", letter_array(letters(deck.colours))},
              {"spells", std::move(spells)},
              {"lands", std::move(lands)},
              {"reasoning", deck.reasoning}};
}

}  // namespace pellwyn::advice
