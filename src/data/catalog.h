#pragma once
// The cards of the set being drafted: printed data from Scryfall, 17lands statistics and grades,
// and the art hashes the screen side compares against, each cached as JSON in the cache
// directory so that a second start needs no network for card data.
//
// Threads. ensure, load_art_hashes and download_art_hashes run on the catalog-loading thread,
// ensure_art_hashes on the vision thread, look-ups on the UI thread, all at once:
// - The look-up maps are immutable once published. ensure builds the new maps aside and swaps
//   them in under the lock, so a look-up sees the old maps or the new ones, never half of each.
//   (While a set loads, the published maps are empty and look-ups return nothing.)
// - Published cards are still changed in place (art hashes). Those writes happen under the
//   catalog's lock, so any thread other than the loader reads a card's fields through
//   snapshot() or cards_snapshot(), which copy under that lock. A CardPtr itself may be held
//   and compared anywhere.
// - Hashing of one card is serialised: a thread hashing a card holds a claim on it, and another
//   thread that reaches the same card waits for that claim, then carries on from where the
//   first left off.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/models.h"
#include "data/cache_store.h"
#include "data/card_rows.h"
#include "data/download.h"
#include "data/scryfall.h"
#include "data/seventeenlands.h"
#include "vision/identify.h"

namespace pellwyn::data {

// Where the catalog's data comes from; the defaults are the real services.
struct CatalogSources {
  std::string scryfall_api = std::string(SCRYFALL);
  std::string scryfall_search;  // empty: the API's own host
  std::string seventeenlands = std::string(SEVENTEENLANDS);
};

// A CardSource, so that identification can look through the whole set.
class Catalog : public vision::CardSource {
 public:
  // cache_dir: the folder of the cache files; empty means the program's cache directory.
  explicit Catalog(CatalogSources sources = {}, std::filesystem::path cache_dir = {});
  ~Catalog() override;
  Catalog(const Catalog&) = delete;
  Catalog& operator=(const Catalog&) = delete;

  // Makes the catalog hold this set and format (blocking: cache files, network). Returns at
  // once when they are already held with cards. Scryfall and ratings failures degrade (fewer
  // cards, no grades); a cache file that exists but cannot be read throws.
  void ensure(std::string_view set_code, std::string_view event_format = "PremierDraft");

  // Adds ready-made cards (a fixed pack shown without the game) to the cards held, looked up by
  // name; a card of the same name is replaced.
  void put(const std::vector<Card>& cards);

  CardPtr get_by_name(std::string_view name) const;  // nullptr when absent
  CardPtr get_by_arena_id(int64_t arena_id) const;   // nullptr when absent
  // One card per id, same order, duplicates kept; ids the catalog lacks become fresh
  // placeholders "Unknown {id}" that are not stored.
  std::vector<CardPtr> resolve_ids(const std::vector<int64_t>& arena_ids) const;
  std::vector<std::string> names() const;  // catalog order
  std::vector<CardPtr> cards() const;      // catalog order; read their fields through snapshot()
  std::size_t size() const;

  // Copies taken under the catalog's lock: the way for other threads to read card fields.
  Card snapshot(const CardPtr& card) const;
  std::vector<Card> cards_snapshot() const override;

  // Hashes from "phash_{SET}.json" onto the cards; the number loaded.
  int load_art_hashes();
  // Hashes every printing not yet hashed, walking the whole catalog (the set first, bonus
  // sheets last), saving the art-hash file every 40 new hashes and at the end. Stops once
  // `limit` new hashes are made, or as soon as `stop` says so (asked between printings and
  // while an image arrives; the hashes made so far are saved). The number of new hashes;
  // failures only land in art_failed().
  int download_art_hashes(std::optional<int> limit = std::nullopt, const StopFn& stop = {});
  // The same for just these cards (the ones on screen), saving once if anything was added.
  int ensure_art_hashes(const std::vector<CardPtr>& cards);

  // Image URLs whose download or decoding failed; kept for the catalog's life, across sets.
  std::set<std::string> art_failed() const;

  std::string status() const;
  std::string set_code() const;
  std::string format() const;

 private:
  struct State;
  struct Claim;

  std::shared_ptr<const State> state() const;
  void load_scryfall(State& state) const;
  void load_ratings(State& state) const;
  void publish(std::shared_ptr<const State> next);
  int hash_card(const CardPtr& card, net::HttpClient& http, const StopFn& stop);
  int hash_cards(const std::vector<CardPtr>& cards, std::optional<int> limit, bool save_batches,
                 const StopFn& stop);
  void save_art_hashes() const;

  CatalogSources sources_;
  CacheStore cache_;
  Scryfall scryfall_;
  std::mutex load_mutex_;          // one ensure at a time
  mutable std::mutex save_mutex_;  // art-hash file: the last writer holds the newest hashes
  mutable std::mutex mutex_;       // state_, card fields after publication, art_failed_, claimed_
  std::condition_variable claim_released_;
  std::shared_ptr<const State> state_;
  std::set<std::string> art_failed_;
  std::set<const Card*> claimed_;
};

}  // namespace pellwyn::data
