#include <algorithm>
#include <iostream>
#include <optional>

#include "core/config.h"
#include "data/catalog.h"
#include "core/json.h"
#include "tool/commands.h"
#include "vision/identify.h"
#include "vision/imaging.h"
#include "vision/layout.h"

namespace pellwyn::tool {

namespace {

constexpr const char* USAGE =
    "usage: pellwyn-tool identify FRAME --slots SLOTS.json --hashes HASHES.json "
    "[--candidates NAMES.json]\n";

int fail(const std::string& message) {
  std::cerr << "pellwyn-tool identify: " << message << '\n';
  return 2;
}

std::optional<std::vector<vision::Slot>> parse_slots(const Json& json) {
  if (!json.is_array()) return std::nullopt;
  std::vector<vision::Slot> rects;
  for (const Json& item : json) {
    if (!item.is_object()) return std::nullopt;
    vision::Slot slot;
    for (auto [key, field] :
         {std::pair{"x", &slot.x}, {"y", &slot.y}, {"w", &slot.w}, {"h", &slot.h}}) {
      auto value = item.find(key);
      if (value == item.end() || !value->is_number()) return std::nullopt;
      *field = value->get<double>();
    }
    rects.push_back(slot);
  }
  return rects;
}

// One card per entry, in file order; a single text counts as a one-element list of hashes and
// values of other types are skipped.
std::optional<std::vector<Card>> parse_hashes(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  std::vector<Card> cards;
  for (const auto& [name, value] : json.items()) {
    Card card{.name = name};
    if (value.is_string()) card.art_hashes.push_back(value.get<std::string>());
    if (value.is_array())
      for (const Json& h : value)
        if (h.is_string()) card.art_hashes.push_back(h.get<std::string>());
    if (!card.art_hashes.empty()) card.phash = card.art_hashes.front();
    cards.push_back(std::move(card));
  }
  return cards;
}

// The candidate under its own name, with the hashes stored for it (under the name itself or
// its cache key); a name without hashes stays a card that cannot be matched by art.
Card candidate(const std::string& name, const std::vector<Card>& known) {
  for (const std::string& key : {name, data::normalize_name(name)}) {
    auto found =
        std::find_if(known.begin(), known.end(), [&](const Card& c) { return c.name == key; });
    if (found == known.end()) continue;
    Card card = *found;
    card.name = name;
    return card;
  }
  return Card{.name = name};
}

struct Options {
  std::string frame, slot_file, hashes, candidates;
};

std::optional<Options> parse_args(const Args& args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string* target = arg == "--slots"        ? &o.slot_file
                          : arg == "--hashes"     ? &o.hashes
                          : arg == "--candidates" ? &o.candidates
                                                  : nullptr;
    if (target) {
      if (i + 1 >= args.size() || !target->empty()) return std::nullopt;
      *target = args[++i];
    } else if (o.frame.empty() && !arg.empty() && arg[0] != '-') {
      o.frame = arg;
    } else {
      return std::nullopt;
    }
  }
  if (o.frame.empty() || o.slot_file.empty() || o.hashes.empty()) return std::nullopt;
  return o;
}

}  // namespace

int cmd_identify(const Args& args) {
  auto options = parse_args(args);
  if (!options) {
    std::cerr << USAGE;
    return 2;
  }
  auto frame = vision::load_rgb(options->frame);
  if (!frame) return fail("cannot read or decode '" + options->frame + "'");
  // A file that is missing or not JSON reads as null and fails the shape check.
  auto rects = parse_slots(config::load_json(options->slot_file, Json()));
  if (!rects) return fail("'" + options->slot_file + "' is not a JSON array of {x, y, w, h}");
  auto known = parse_hashes(config::load_json(options->hashes, Json()));
  if (!known) return fail("'" + options->hashes + "' is not a JSON object of card hashes");

  vision::CardList catalog(*known);
  std::vector<Card> candidates;
  if (!options->candidates.empty()) {
    const Json names = config::load_json(options->candidates, Json());
    if (!names.is_array())
      return fail("'" + options->candidates + "' is not a JSON array of names");
    for (const Json& name : names) {
      if (!name.is_string()) return fail("'" + options->candidates + "' holds a non-text name");
      candidates.push_back(candidate(name.get<std::string>(), catalog.cards));
    }
  }

  Json out = Json::array();
  for (const SlotMatch& m : vision::identify_pack(*frame, *rects, catalog, candidates)) {
    out.push_back({{"index", m.index},
                   {"card", m.card ? Json(m.card->name) : Json(nullptr)},
                   {"confidence", m.confidence},
                   {"method", m.method}});
  }
  std::cout << out.dump(2) << '\n';
  return 0;
}

}  // namespace pellwyn::tool
