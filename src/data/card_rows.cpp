/*
 * Builds the card table in two passes that meet in names normalised by normalize_name(). Scryfall
 * rows come first and create cards with printed data, ids and art URLs; ratings rows then add
 * statistics, fill printed fields still empty and create cards for names not yet known. The order
 * matters, since a Scryfall row for a name already in the table adds at most an id and an image
 * URL. The table's containers share the same card objects, which are changed in place without a
 * lock, so a table is filled before other threads see it.
 */
#include "data/card_rows.h"

#include <QString>
#include <algorithm>
#include <optional>

#include "data/scryfall.h"
#include "data/seventeenlands.h"
#include "data/text.h"

namespace pellwyn::data {

// A field that the code below starts to read has to be listed here too, or rows from a cache file
// will lack it.
const std::vector<std::string> SCRYFALL_KEYS = {
    "name",           "arena_id",  "set",         "mana_cost", "cmc",        "colors",
    "color_identity", "type_line", "oracle_text", "rarity",    "card_faces", "image_uris"};
// Both names of a value are kept where first_non_empty() picks between two, such as avg_taken and
// avg_pick.
const std::vector<std::string> RATINGS_KEYS = {"name",
                                               "mtga_id",
                                               "arena_id",
                                               "ever_drawn_win_rate",
                                               "ever_drawn_game_count",
                                               "avg_taken",
                                               "avg_pick",
                                               "avg_seen",
                                               "alsa",
                                               "drawn_improvement_win_rate",
                                               "play_rate",
                                               "grade",
                                               "color",
                                               "rarity",
                                               "types",
                                               "url"};

namespace {

bool is_empty_value(const Json& value) {
  if (value.is_null() || value == false) return true;
  if (value.is_number()) return value.get<double>() == 0;
  if (value.is_string()) return value.get_ref<const std::string&>().empty();
  return (value.is_array() || value.is_object()) && value.empty();
}

// An Arena id is a positive integer; 0 or a negative number is the absence of one.
std::optional<int64_t> arena_id_of(const Json& value) {
  const auto id = to_integer(value);
  return id && *id > 0 ? id : std::nullopt;
}

std::vector<std::string> string_list(const Json& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const auto& item : value)
    if (item.is_string()) out.push_back(item.get<std::string>());
  return out;
}

CardPtr card_from_scryfall(const Json& row, const std::string& name, std::optional<int64_t> id,
                           const std::string& set) {
  auto card = std::make_shared<Card>();
  card->name = name;
  card->arena_id = id;
  const std::string row_set = string_field(row, "set");
  card->set_code = ascii_upper(row_set.empty() ? set : row_set);
  card->mana_cost = string_field(row, "mana_cost");
  card->type_line = string_field(row, "type_line");
  card->oracle_text = string_field(row, "oracle_text");
  card->rarity = string_field(row, "rarity");
  card->cmc = to_real(field(row, "cmc")).value_or(0.0);
  card->colors = string_list(field(row, "colors"));
  card->color_identity = string_list(field(row, "color_identity"));
  card->image_uri = small_image_uri(row);
  const Json& faces = field(row, "card_faces");
  // A card without text of its own takes that of its faces, joined by a space: "Draw a card." and
  // "Flying" become "Draw a card. Flying". A missing mana cost comes from the front face alone.
  if (card->oracle_text.empty() && faces.is_array() && !faces.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      if (i) joined += ' ';
      joined += string_field(faces[i], "oracle_text");
    }
    card->oracle_text = joined;
    if (card->mana_cost.empty()) card->mana_cost = string_field(faces[0], "mana_cost");
  }
  // Without an Arena id the image stays out of art_uris for now; add_scryfall_rows() falls back to
  // it when no printing in the game supplied one.
  if (card->image_uri && id) card->art_uris.push_back(*card->image_uri);
  return card;
}

// Registers a new card under its normalised name, and its Arena id when it has one.
void add_card(CardTable& table, std::string key, const CardPtr& card) {
  table.order.push_back(card);
  // emplace() would keep an older card under the same key, so callers look the name up first.
  table.by_name.emplace(std::move(key), card);
  if (card->arena_id) table.by_arena_id[*card->arena_id] = card;
}

// The card's printed fields it lacks, from what 17lands says of it.
void fill_from_ratings(Card& card, const Json& row) {
  // Each colour letter becomes its own entry: "WU" gives "W" and "U"; characters outside WUBRG are
  // dropped.
  if (card.colors.empty())
    for (char c : string_field(row, "color"))
      if (std::find(WUBRG.begin(), WUBRG.end(), c) != WUBRG.end()) card.colors.emplace_back(1, c);
  if (card.rarity.empty()) card.rarity = string_field(row, "rarity");
  if (card.type_line.empty()) {
    const Json& types = field(row, "types");
    card.type_line = types.is_array() && !types.empty() && types[0].is_string()
                         ? types[0].get<std::string>()
                         : (types.is_string() ? types.get<std::string>() : std::string());
  }
  if (!card.image_uri)
    if (std::string url = string_field(row, "url"); !url.empty()) card.image_uri = url;
}

}  // namespace

// "Fire // Ice" is cut to "Fire ", trimmed and lowered to "fire". Table keys and look-ups must
// both pass through here to match.
std::string normalize_name(std::string_view name) {
  const auto cut = name.find("//");
  if (cut != std::string_view::npos) name = name.substr(0, cut);
  name = trim(name);
  bool ascii = true;
  for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_lower(name);
  // Names such as "Æther Vial" or "Lim-Dûl" need Unicode case mapping.
  const QString lowered =
      QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).toLower();
  return std::string(trim(lowered.toStdString()));
}

// The result can refer into the row, which must outlive it. With mtga_id 0 and arena_id 91234, the
// second is returned.
const Json& first_non_empty(const Json& row, std::string_view first, std::string_view second) {
  const Json& value = field(row, first);
  return is_empty_value(value) ? field(row, second) : value;
}

void add_scryfall_rows(CardTable& table, const Json& rows, const std::string& set) {
  if (!rows.is_array()) return;
  for (const auto& row : rows) {
    const std::string name = string_field(row, "name");
    if (name.empty()) continue;
    const std::optional<int64_t> id = arena_id_of(field(row, "arena_id"));
    std::string key = normalize_name(name);
    if (auto it = table.by_name.find(key); it != table.by_name.end()) {
      // Another printing of a known card: only one that exists in the game adds anything.
      if (!id) continue;
      Card& card = *it->second;
      // If the first row has no id and the next two have 10 and 11, the card takes 10 as its own,
      // both ids lead to it, and art_uris gets those two printings' images, once if they share a
      // URL.
      if (!card.arena_id) card.arena_id = id;
      table.by_arena_id[*id] = it->second;
      const auto uri = small_image_uri(row);
      if (uri && std::find(card.art_uris.begin(), card.art_uris.end(), *uri) == card.art_uris.end())
        card.art_uris.push_back(*uri);
      continue;
    }
    add_card(table, std::move(key), card_from_scryfall(row, name, id, set));
  }
  // A card none of whose printings is in the game still gets its first image as art.
  for (const auto& card : table.order)
    if (card->art_uris.empty() && card->image_uri) card->art_uris.push_back(*card->image_uri);
}

void merge_ratings_rows(CardTable& table, const Json& rows, const std::string& set) {
  if (!rows.is_array()) return;
  for (const auto& row : rows) {
    const std::string name = string_field(row, "name");
    if (name.empty()) continue;
    const std::optional<int64_t> id = arena_id_of(first_non_empty(row, "mtga_id", "arena_id"));
    std::string key = normalize_name(name);
    CardPtr card;
    if (auto it = table.by_name.find(key); it != table.by_name.end()) {
      card = it->second;
    } else {
      card = std::make_shared<Card>();
      card->name = name;
      card->set_code = set;
      // The card has no id yet, so this files it by name alone; the id step below adds the other
      // look-up.
      add_card(table, std::move(key), card);
    }
    // Assigned even when the row lacks the value, so the later of two rows with one name decides
    // the statistics; a grade is replaced only by a non-empty one.
    card->gih_wr = statistic(field(row, "ever_drawn_win_rate"), RATE);
    card->ata = statistic(first_non_empty(row, "avg_taken", "avg_pick"), PICK);
    card->alsa = statistic(first_non_empty(row, "avg_seen", "alsa"), PICK);
    card->iwd = statistic(field(row, "drawn_improvement_win_rate"), IMPROVEMENT);
    card->play_rate = statistic(field(row, "play_rate"), RATE);
    if (const std::string grade = string_field(row, "grade"); !grade.empty()) card->grade = grade;
    card->rating_source = RatingSource::SeventeenLands;
    if (id) {
      // An id set earlier stays the card's own; a differing one from the ratings becomes a further
      // key to the same card.
      if (!card->arena_id) card->arena_id = id;
      table.by_arena_id[*id] = card;
    }
    fill_from_ratings(*card, row);
  }
}

}  // namespace pellwyn::data
