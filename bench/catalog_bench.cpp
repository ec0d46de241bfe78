// Warm start of a set: the catalog reads its cache files (Scryfall printings, a fresh ratings
// file, the meta file) and the stored art hashes, with no request. Target: under 25 ms for a
// 300-card set with two printings per card and 600 hashes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "core/config.h"
#include "data/catalog.h"

namespace {

namespace fs = std::filesystem;
using pellwyn::Json;

// Both printings of a card share its name, so the catalog should end with this many cards but
// twice as many hashes. The second printing's collector numbers are offset by a literal 300 and
// the label at the end is plain text, so change those along with this.
constexpr int CARDS = 300;

// Gives a repeatable 64-digit hexadecimal string, which is 256 bits. The seed must not be
// negative, since it feeds an array index.
std::string hex_hash(int seed) {
  std::string out;
  // Seed 1 gives 7, 5, 5 for the first three digits: 7, then 7 + 13 + 1 = 21, then 7 + 26 + 4 =
  // 37, each modulo 16. Only the seed modulo 16 matters, so seeds 16 apart give the same string.
  for (int i = 0; i < 64; ++i) out += "0123456789abcdef"[(seed * 7 + i * 13 + i * i) % 16];
  return out;
}

// A printing with the fields and size of a real Scryfall card object.
Json scryfall_card(int card, int printing) {
  // ratings_row builds the same name, and the hash file uses it in lower case, so a change of
  // wording has to be made in all three places.
  const std::string name = "Card Number " + std::to_string(card);
  // The printing is part of the id, so card 7 gives 00007-0 and 00007-1, while the oracle_id below
  // is shared by both.
  const std::string id = "0000" + std::to_string(card) + "-" + std::to_string(printing);
  const std::string image = "https://cards.example/normal/front/" + id + ".jpg?1700000000";
  Json legalities = Json::object();
  for (const char* format :
       {"standard",  "future",      "historic",      "timeless", "gladiator", "pioneer",
        "explorer",  "modern",      "legacy",        "pauper",   "vintage",   "penny",
        "commander", "oathbreaker", "standardbrawl", "brawl",    "alchemy",   "paupercommander",
        "duel",      "oldschool",   "premodern",     "predh"})
    legalities[format] = card % 3 ? "legal" : "not_legal";
  // Arena ids go up in twos per card, so printings never collide: card 0 has 90000 and 90001, card
  // 1 has 90002 and 90003. Collector numbers run from 0 to 299 for printing 0 and from 300 to 599
  // for printing 1. Braced lists of key and value pairs become JSON objects, and plain lists such
  // as the colours become arrays.
  return Json{
      {"object", "card"},
      {"id", id},
      {"oracle_id", "oracle-" + std::to_string(card)},
      {"multiverse_ids", {600000 + card}},
      {"mtgo_id", 120000 + card},
      {"arena_id", 90000 + card * 2 + printing},
      {"tcgplayer_id", 540000 + card},
      {"cardmarket_id", 760000 + card},
      {"name", name},
      {"lang", "en"},
      {"released_at", "2026-11-14"},
      {"uri", "https://api.example/cards/" + id},
      {"scryfall_uri",
       "https://scryfall.example/card/ben/" + std::to_string(card) + "?utm_source=api"},
      {"layout", "normal"},
      {"highres_image", true},
      {"image_status", "highres_scan"},
      {"image_uris",
       {{"small", image},
        {"normal", image},
        {"large", image},
        {"png", image},
        {"art_crop", image},
        {"border_crop", image}}},
      {"mana_cost", "{2}{G}{G}"},
      {"cmc", 4.0},
      {"type_line", "Creature — Elf Druid"},
      {"oracle_text",
       "When this creature enters, search your library for a basic land card, reveal it, put it "
       "into your hand, then shuffle.\nWard {2} (Whenever this creature becomes the target of a "
       "spell or ability an opponent controls, counter it unless that player pays {2}.)"},
      {"power", "3"},
      {"toughness", "4"},
      {"colors", {"G"}},
      {"color_identity", {"G"}},
      {"keywords", {"Ward"}},
      {"legalities", legalities},
      {"games", {"paper", "arena", "mtgo"}},
      {"reserved", false},
      {"foil", true},
      {"nonfoil", true},
      {"finishes", {"nonfoil", "foil"}},
      {"oversized", false},
      {"promo", false},
      {"reprint", false},
      {"variation", false},
      {"set_id", "set-ben"},
      {"set", "ben"},
      {"set_name", "Benchmark Expansion"},
      {"set_type", "expansion"},
      {"set_uri", "https://api.example/sets/set-ben"},
      {"set_search_uri", "https://api.example/cards/search?order=set&q=e%3Aben&unique=prints"},
      {"scryfall_set_uri", "https://scryfall.example/sets/ben?utm_source=api"},
      {"rulings_uri", "https://api.example/cards/" + id + "/rulings"},
      {"prints_search_uri", "https://api.example/cards/search?order=released&q=oracleid%3A" + id},
      {"collector_number", std::to_string(card + printing * 300)},
      {"digital", false},
      {"rarity", card % 10 ? "common" : "rare"},
      {"flavor_text", "The forest remembers every footstep, and forgives none of them."},
      {"card_back_id", "0aeebaf5-8c7d-4636-9e82-8c27447861f7"},
      {"artist", "Some Painter"},
      {"artist_ids", {"artist-" + std::to_string(card % 40)}},
      {"illustration_id", "illus-" + id},
      {"border_color", "black"},
      {"frame", "2015"},
      {"full_art", false},
      {"textless", false},
      {"booster", true},
      {"story_spotlight", false},
      {"edhrec_rank", 20000 + card},
      {"prices",
       {{"usd", "0.05"},
        {"usd_foil", "0.12"},
        {"usd_etched", nullptr},
        {"eur", "0.04"},
        {"eur_foil", "0.10"},
        {"tix", "0.03"}}},
      {"related_uris",
       {{"gatherer", "https://gatherer.example/Pages/Card/Details.aspx?multiverseid=" + id},
        {"tcgplayer_infinite_articles",
         "https://infinite.example/search?contentMode=article&q=" + id},
        {"edhrec", "https://edhrec.example/route/?cc=" + id}}},
      {"purchase_uris",
       {{"tcgplayer", "https://tcgplayer.example/product/" + id},
        {"cardmarket", "https://cardmarket.example/en/Magic/Products/Search?searchString=" + id},
        {"cardhoarder", "https://www.cardhoarder.example/cards/" + id}}}};
}

// One ratings row per card, not per printing: mtga_id equals the arena_id of printing 0. The
// ever-drawn win rate climbs with the card number, from 0.48 for card 0 to 0.6295 for card 299, so
// the grades have a spread of values to work from.
Json ratings_row(int card) {
  return Json{{"seen_count", 50000 + card},
              {"avg_seen", 5.1 + card % 7},
              {"pick_count", 9000 + card},
              {"avg_pick", 6.2 + card % 5},
              {"game_count", 40000 + card},
              {"pool_count", 60000},
              {"play_rate", 0.61},
              {"win_rate", 0.55},
              {"opening_hand_game_count", 4000},
              {"opening_hand_win_rate", 0.54},
              {"drawn_game_count", 9000},
              {"drawn_win_rate", 0.56},
              {"ever_drawn_game_count", 13000},
              {"ever_drawn_win_rate", 0.48 + 0.0005 * card},
              {"never_drawn_game_count", 27000},
              {"never_drawn_win_rate", 0.53},
              {"drawn_improvement_win_rate", 0.02},
              {"name", "Card Number " + std::to_string(card)},
              {"mtga_id", 90000 + card * 2},
              {"color", "G"},
              {"rarity", "common"},
              {"url", "https://cards.example/x.jpg"},
              {"url_back", ""},
              {"types", {"Creature"}},
              {"layout", "normal"},
              {"start_date", "2026-11-14"}};
}

// Owns a temporary cache folder that is filled once and then read by every iteration, so writing
// the files stays out of the measured time.
class WarmCatalog : public benchmark::Fixture {
 public:
  void SetUp(benchmark::State&) override {
    // The library calls SetUp again for each run while it settles on an iteration count. Without
    // this return, each call would make another folder and lose track of the one before.
    if (!dir_.empty()) return;
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/pellwyn-bench-XXXXXX";
    dir_ = mkdtemp(pattern);
    namespace config = pellwyn::config;
    Json printings = Json::array(), rows = Json::array(), hashes = Json::object();
    for (int card = 0; card < CARDS; ++card) {
      printings.push_back(scryfall_card(card, 0));
      printings.push_back(scryfall_card(card, 1));
      rows.push_back(ratings_row(card));
      // The two hashes of a card differ in every digit, because adding 1000 to the seed shifts
      // each one by 7000 modulo 16, which is 8.
      hashes["card number " + std::to_string(card)] = {hex_hash(card), hex_hash(card + 1000)};
    }
    // Runs on the complete list and before the save, so that the ratings file holds the graded
    // rows.
    pellwyn::data::assign_grades(rows);
    // The set code in these file names has to match the one the benchmark passes to ensure.
    config::save_json(dir_ / "scryfall3_BEN.json", printings);
    config::save_json(dir_ / "17lands_BEN_PremierDraft.json", rows);
    config::save_json(dir_ / "17lands_meta_BEN_PremierDraft.json",
                      Json{{"fetched", "2026-12-01T00:00:00.000000+00:00"}});
    config::save_json(dir_ / "phash_BEN.json", hashes);
  }
  // Removal waits for the destructor because the folder must outlast the repeated runs. The path
  // is still empty if SetUp never ran, for instance when a filter leaves this benchmark out.
  ~WarmCatalog() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

 protected:
  // Empty until the first SetUp, which uses that to tell whether the files have been written.
  fs::path dir_;  // the catalog's cache folder
};

BENCHMARK_F(WarmCatalog, EnsureAndLoadArtHashes)(benchmark::State& state) {
  // Nothing listens here: a request would fail, and the checks below would notice.
  const pellwyn::data::CatalogSources offline{"http://127.0.0.1:9", "", "http://127.0.0.1:9"};
  for (auto _ : state) {
    // A new catalog each time, so nothing loaded by the previous iteration is still in memory. Its
    // construction and destruction are part of the measured time.
    pellwyn::data::Catalog catalog(offline, dir_);
    catalog.ensure("BEN");
    const int hashes = catalog.load_art_hashes();
    // Expects 600 printings merged into 300 cards, and 600 hashes. Id 90000 is card 0's first
    // printing, whose rating source shows that the ratings row was joined to the card. The lookup
    // comes last, so it runs only once both counts are right. The exception is not caught here, so
    // a partial load ends the run instead of passing as a fast time.
    if (catalog.size() != CARDS || hashes != 2 * CARDS ||
        catalog.get_by_arena_id(90000)->rating_source != pellwyn::RatingSource::SeventeenLands)
      throw std::runtime_error("the warm start did not load everything: " + catalog.status());
    benchmark::DoNotOptimize(hashes);
  }
  state.SetLabel("300 cards, 600 printings, 600 hashes");
}

}  // namespace

BENCHMARK_MAIN();
