#include <iostream>
#include <string>
#include <unordered_map>

#include "core/json.h"
#include "data/catalog.h"
#include "tool/commands.h"
#include "vision/identify.h"
#include "vision/imaging.h"
#include "vision/layout.h"
#include "vision/phash.h"

namespace pellwyn::tool {

namespace {

std::string named(const std::string& path) { return "'" + path + "'"; }

// A stored text shown in a message, cut short when a broken file holds something long.
std::string shown(const std::string& text) {
  constexpr std::size_t LONGEST = 80;
  return "'" + (text.size() > LONGEST ? text.substr(0, LONGEST) + "..." : text) + "'";
}

// An input file read as JSON; its messages say which option named it.
Json input(const std::string& option, const std::string& path) {
  try {
    return read_json_input(path);
  } catch (const BadInput& e) {
    throw BadInput("the " + option + " file " + e.what());
  }
}

std::vector<vision::Slot> parse_slots(const Json& json, const std::string& path) {
  if (!json.is_array())
    throw BadInput(named(path) + " is not a JSON array of {\"x\", \"y\", \"w\", \"h\"} objects");
  if (json.size() > static_cast<std::size_t>(vision::MAX_SLOTS))
    throw BadInput(named(path) + " holds " + std::to_string(json.size()) +
                   " slots; a screen shows at most " + std::to_string(vision::MAX_SLOTS));
  std::vector<vision::Slot> rects;
  for (const Json& item : json) {
    const std::string where = named(path) + ": slot " + std::to_string(rects.size());
    if (!item.is_object()) throw BadInput(where + " is not an object");
    vision::Slot slot;
    for (auto [key, field] :
         {std::pair{"x", &slot.x}, {"y", &slot.y}, {"w", &slot.w}, {"h", &slot.h}}) {
      auto value = item.find(key);
      if (value == item.end() || !value->is_number())
        throw BadInput(where + " has no number \"" + key + "\"");
      *field = value->get<double>();
    }
    rects.push_back(slot);
  }
  return rects;
}

// One card per entry, in file order, as the cache of art hashes stores them: a list of hashes,
// a single hash, or null (a card not hashed yet). Anything else is a broken file, not a card
// that quietly never matches.
std::vector<Card> parse_hashes(const Json& json, const std::string& path) {
  if (!json.is_object())
    throw BadInput(named(path) + " is not a JSON object mapping card names to art hashes");
  std::vector<Card> cards;
  for (const auto& [name, value] : json.items()) {
    const std::string where = named(path) + ": card \"" + name + "\"";
    if (!value.is_null() && !value.is_string() && !value.is_array())
      throw BadInput(where + " has a " + value.type_name() +
                     " where an art hash or a list of them belongs");
    const Json list = value.is_string() ? Json::array({value}) : value;
    Card card{.name = name};
    for (const Json& hash : list) {
      const std::string which = where + ", hash " + std::to_string(card.art_hashes.size());
      if (!hash.is_string()) throw BadInput(which + " is a " + hash.type_name() + ", not a text");
      const std::string& text = hash.get_ref<const std::string&>();
      if (!vision::parse_hash(text))
        throw BadInput(which + " is not 64 hexadecimal digits: " + shown(text));
      card.art_hashes.push_back(text);
    }
    if (!card.art_hashes.empty()) card.phash = card.art_hashes.front();
    cards.push_back(std::move(card));
  }
  return cards;
}

// The pack's cards under their own names, with the hashes stored for them (under the name
// itself or its cache key); a name without hashes stays a card that cannot be matched by art.
std::vector<Card> parse_candidates(const Json& json, const std::string& path,
                                   const std::vector<Card>& known) {
  if (!json.is_array()) throw BadInput(named(path) + " is not a JSON array of card names");
  std::unordered_map<std::string, std::size_t> by_name;
  for (std::size_t i = 0; i < known.size(); ++i) by_name.emplace(known[i].name, i);
  std::vector<Card> cards;
  for (const Json& item : json) {
    if (!item.is_string())
      throw BadInput(named(path) + ": name " + std::to_string(cards.size()) + " is a " +
                     item.type_name() + ", not a text");
    const std::string& name = item.get_ref<const std::string&>();
    auto found = by_name.find(name);
    if (found == by_name.end()) found = by_name.find(data::normalize_name(name));
    Card card = found == by_name.end() ? Card{} : known[found->second];
    card.name = name;
    cards.push_back(std::move(card));
  }
  return cards;
}

}  // namespace

int cmd_identify(const Args& args) {
  const CommandLine line =
      parse_command_line(args, {{"--slots", true}, {"--hashes", true}, {"--candidates", true}});
  if (line.operands.size() != 1) throw BadArguments("give exactly one FRAME");
  if (!line.has("--slots")) throw BadArguments("--slots SLOTS.json is missing");
  if (!line.has("--hashes")) throw BadArguments("--hashes HASHES.json is missing");

  const std::string slots_path = line.value("--slots"), hashes_path = line.value("--hashes");
  const std::vector<vision::Slot> rects = parse_slots(input("--slots", slots_path), slots_path);
  vision::CardList catalog(parse_hashes(input("--hashes", hashes_path), hashes_path));
  std::vector<Card> candidates;
  if (line.has("--candidates")) {
    const std::string path = line.value("--candidates");
    candidates = parse_candidates(input("--candidates", path), path, catalog.cards);
  }
  const vision::RgbImage frame = read_image_input(line.operands[0]);

  Json out = Json::array();
  for (const SlotMatch& m : vision::identify_pack(frame, rects, catalog, candidates)) {
    out.push_back({{"index", m.index},
                   {"card", m.card ? Json(m.card->name) : Json(nullptr)},
                   {"confidence", m.confidence},
                   {"method", std::string(to_text(m.method))}});
  }
  std::cout << out.dump(2) << '\n';
  return 0;
}

}  // namespace pellwyn::tool
