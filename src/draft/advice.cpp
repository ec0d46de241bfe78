/*
 * Turns three sections of the service's answer into plain structs. Each parser looks members up
 * with field and passes them through small readers that fall back to an empty or absent value. The
 * parsers share no state and may run in any order; DraftSession::set_analysis calls them for each
 * answer.
 */
#include "draft/advice.h"

#include <QString>
#include <cmath>

#include "data/text.h"  // field

namespace pellwyn::draft {

namespace {

using data::field;
using data::text_of;

// Strict about the type: a number written as text, such as "3", counts as absent here.
std::optional<double> number_of(const Json& value) {
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

std::string trimmed(const std::string& text) { return std::string(trim(text)); }

// A list given as an array of texts (empty items dropped), or as one text.
std::vector<std::string> texts_of(const Json& value) {
  std::vector<std::string> out;
  if (value.is_array()) {
    for (const Json& item : value) {
      if (std::string t = text_of(item); !t.empty()) out.push_back(std::move(t));
    }
  } else if (std::string t = text_of(value); !t.empty()) {
    out.push_back(std::move(t));
  }
  return out;
}

}  // namespace

LaneRead parse_lane(const Json& lane) {
  LaneRead read;
  read.commitment = text_of(field(lane, "commitment"));
  // ["W", "U"] becomes "WU", and a plain text "WU" gives the same.
  for (const std::string& letter : texts_of(field(lane, "colors"))) read.colors += letter;
  read.contested = texts_of(field(lane, "contested"));
  read.cut = texts_of(field(lane, "cut"));
  read.hole = text_of(field(lane, "hole"));
  read.watch = text_of(field(lane, "watch"));
  return read;
}

TableRead parse_table(const Json& table) {
  TableRead read;
  if (const Json& colours = field(table, "colours"); colours.is_array()) {
    for (const Json& entry : colours) {
      if (!entry.is_object()) continue;
      TableColour c;
      c.colour = text_of(field(entry, "colour"));
      c.score = number_of(field(entry, "score")).value_or(0.0);
      c.tier = text_of(field(entry, "tier"));
      c.late = texts_of(field(entry, "late"));
      c.wheeled = texts_of(field(entry, "wheeled"));
      read.colours.push_back(std::move(c));
    }
  }
  read.pack = text_of(field(table, "pack"));
  read.from = text_of(field(table, "from"));
  const std::optional<double> wheels = number_of(field(table, "wheelsAt"));
  // 9 is kept, while 0 and 8.5 leave wheels_at absent. The bound on the size also rejects
  // infinity, which equals its own floor, before the cast to an integer.
  if (wheels && *wheels != 0 && *wheels == std::floor(*wheels) && std::abs(*wheels) < 1e9) {
    read.wheels_at = static_cast<long long>(*wheels);
  }
  const Json& bots = field(table, "bots");
  read.bots = bots.is_boolean() && bots.get<bool>();
  read.cuts = trimmed(text_of(field(table, "cuts")));
  return read;
}

PoolRead parse_pool_read(const Json& pool) {
  PoolRead read;
  // An empty object counts as no pool, which keeps it apart from a pool whose counts are zero.
  if (!pool.is_object() || pool.empty()) return read;
  read.present = true;
  read.playables = number_of(field(pool, "playables"));
  read.target = number_of(field(pool, "target"));
  read.creatures = number_of(field(pool, "creatures"));
  read.removal = number_of(field(pool, "removal"));
  read.cards_left = number_of(field(pool, "cardsLeft"));
  read.tricks = number_of(field(pool, "tricks"));
  read.fixing = number_of(field(pool, "fixing"));
  const Json& curve = field(pool, "curve");
  static const char* const BUCKETS[] = {"1", "2", "3", "4", "5", "6+"};
  // The loop indexes BUCKETS by the size of read.curve, so the two must keep the same length and
  // order.
  for (size_t i = 0; i < read.curve.size(); ++i)
    read.curve[i] = number_of(field(curve, BUCKETS[i]));
  read.short_on = texts_of(field(pool, "shortOn"));
  return read;
}

}  // namespace pellwyn::draft
