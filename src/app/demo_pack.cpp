/*
 * Builds cards from a constant table, stores them in the catalog, then overwrites the session's
 * set, pack, pool and status so that it reads as a first pick. The catalog is filled first because
 * the pack is looked up from it by name. The same rows finally supply the analysis, so no grading
 * request is made here.
 */
#include "app/demo_pack.h"

#include "data/catalog.h"
#include "draft/session.h"

namespace pellwyn::app {

void load_demo_pack(data::Catalog& catalog, draft::DraftSession& s) {
  struct Row {
    const char* name;
    const char* color;
    double cmc;
    const char* type_line;
    const char* oracle_text;
    const char* rarity;
    double gih_wr;
    const char* grade;
    const char* mana_cost;
  };
  // Row order matters: a row's index becomes its pack slot, the first three rows also form the
  // pool, and the first row is named as the best pick. Win rates are fractions, so 0.62 means 62
  // percent.
  static const Row ROWS[] = {
      {"Lightning Bolt", "R", 1, "Instant", "Lightning Bolt deals 3 damage to any target.",
       "common", 0.62, "A", "{R}"},
      {"Llanowar Elves", "G", 1, "Creature — Elf Druid", "", "common", 0.58, "B+", "{G}"},
      {"Counterspell", "U", 2, "Instant", "Counter target spell.", "uncommon", 0.59, "A-",
       "{U}{U}"},
      {"Doom Blade", "B", 2, "Instant", "Destroy target nonblack creature.", "uncommon", 0.57, "B",
       "{1}{B}"},
      {"Swords to Plowshares", "W", 1, "Instant", "Exile target creature.", "uncommon", 0.61, "A",
       "{W}"},
      {"Shivan Dragon", "R", 6, "Creature — Dragon", "", "rare", 0.55, "C+", "{4}{R}{R}"},
      {"Giant Growth", "G", 1, "Instant", "", "common", 0.53, "C", "{G}"},
      {"Cancel", "U", 3, "Instant", "Counter target spell.", "common", 0.52, "C-", "{1}{U}{U}"},
      {"Gray Ogre", "R", 3, "Creature — Ogre", "", "common", 0.49, "D", "{2}{R}"},
      {"Grizzly Bears", "G", 2, "Creature — Bear", "", "common", 0.54, "C+", "{1}{G}"},
      {"Serra Angel", "W", 5, "Creature — Angel", "", "uncommon", 0.56, "B-", "{3}{W}{W}"},
      {"Terror", "B", 2, "Instant",
       "Destroy target nonartifact, nonblack creature. It can't be regenerated.", "common", 0.56,
       "B-", "{1}{B}"},
      {"Divination", "U", 3, "Sorcery", "", "common", 0.53, "C", "{2}{U}"},
      {"Lava Axe", "R", 5, "Sorcery", "", "common", 0.48, "D", "{4}{R}"},
      {"Wall of Wood", "G", 1, "Creature — Wall", "", "common", 0.47, "F", "{G}"},
  };
  std::vector<Card> cards;
  for (const Row& row : ROWS) {
    Card card;
    card.name = row.name;
    card.colors = {row.color};
    card.cmc = row.cmc;
    card.type_line = row.type_line;
    card.oracle_text = row.oracle_text;
    card.rarity = row.rarity;
    card.gih_wr = row.gih_wr;
    card.grade = row.grade;
    card.mana_cost = row.mana_cost;
    card.rating_source = RatingSource::Demo;
    cards.push_back(std::move(card));
  }
  // Must come before the lookups by name below, which expect these cards to be there.
  catalog.put(cards);

  s.set_code = "DEMO";
  s.format = "PremierDraft";
  s.pack_number = 1;
  s.pick_number = 1;
  // The loop below appends, so both lists are emptied first; loading the demo twice still gives
  // fifteen cards, with slots 0 to 14.
  s.pack.clear();
  s.pack_slots.clear();
  for (std::size_t i = 0; i < cards.size(); ++i) {
    s.pack.push_back(catalog.get_by_name(cards[i].name));
    s.pack_slots.push_back(static_cast<int>(i));
  }
  s.source = PackSource::Demo;
  s.status = "Demo pack (no Arena required)";
  // Needs at least three cards in the pack. With this table the pool becomes Lightning Bolt,
  // Llanowar Elves and Counterspell, which also stay in the pack.
  s.pool.assign(s.pack.begin(), s.pack.begin() + 3);
  // The demo stands for a pack on screen, graded: the cards' own grades take the service's place.
  Json picks = Json::array();
  for (const Card& card : cards) picks.push_back({{"name", card.name}, {"grade", card.grade}});
  // The best pick is the first row, Lightning Bolt, whose 0.62 is the highest rate in the table;
  // nothing is compared here, so a reordered table changes the answer.
  s.set_analysis(Json{{"picks", picks}, {"best", cards.front().name}});
}

}  // namespace pellwyn::app
