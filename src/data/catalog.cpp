#include "data/catalog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "core/clock.h"
#include "core/config.h"
#include "data/catalog_p.h"
#include "data/text.h"
#include "data/warn.h"

namespace pellwyn::data {

namespace fs = std::filesystem;

namespace {

std::string utc_now_iso() { return utc_text(std::chrono::system_clock::now(), 6, "+00:00"); }

// The set's printings from Scryfall, bonus sheets after the set, cached when the whole list
// came through. Any failure gives no printings: the ratings still give the cards 17lands knows,
// and the status shows how few there are.
Json fetch_printings(const Scryfall& scryfall, const std::string& set,
                     const std::optional<fs::path>& path) {
  Json rows = Json::array();
  bool complete = true;
  try {
    net::HttpClient http(config::USER_AGENT);
    const auto take = [&](std::string_view code) {
      SetCards found = scryfall.search_set_cards(code, &http);
      complete = complete && found.complete;
      for (auto& card : found.cards) rows.push_back(std::move(card));
    };
    take(set);
    const auto sheets = scryfall.find_bonus_sheets(set, &http);
    complete = complete && sheets;
    for (const auto& sheet : sheets.value_or(std::vector<std::string>())) take(sheet);
  } catch (const std::exception& e) {
    warn("the printings of " + set + " could not be fetched: " + e.what());
    return Json::array();
  }
  if (rows.empty() || !path) return rows;
  if (!complete) {
    // A partial list would be kept for good: the cache file has no expiry.
    warn("the printings of " + set +
         " are used but not cached: the search broke off or the "
         "bonus sheets are unknown");
    return rows;
  }
  try {
    CacheStore::write(*path, rows);
  } catch (const std::exception& e) {
    // The cards serve this run; with no cache file the next load fetches and writes again.
    warn("the printings of " + set + " are used but not cached: " + e.what());
  }
  return rows;
}

// Fresh ratings rows from 17lands, cached when there are any. When the fetch fails, the
// cached file of any age stands in.
Json fetch_rows(const std::string& set, const std::string& format, const std::string& host,
                const std::optional<fs::path>& path) {
  const std::string what = set + " " + format;
  try {
    Json rows = fetch_ratings(set, format, nullptr, host);
    if (!rows.empty() && path) {
      try {
        CacheStore::write(*path, rows);
      } catch (const std::exception& e) {
        warn("the ratings of " + what + " are used but not cached: " + e.what());
      }
    }
    return rows;
  } catch (const std::exception& e) {
    const bool cached = CacheStore::exists(path);
    warn("the ratings of " + what + " could not be fetched: " + e.what() +
         (cached ? "; using the cached ones" : "; no statistics"));
    return cached ? CacheStore::read_rows(path, RATINGS_KEYS) : Json();
  }
}

}  // namespace

Catalog::Catalog(CatalogSources sources, fs::path cache_dir)
    : sources_(std::move(sources)),
      cache_(std::move(cache_dir)),
      scryfall_(sources_.scryfall_api, sources_.scryfall_search),
      state_(std::make_shared<const State>()) {}

Catalog::~Catalog() = default;

std::shared_ptr<const Catalog::State> Catalog::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void Catalog::publish(std::shared_ptr<const State> next) {
  std::lock_guard lock(mutex_);
  state_ = std::move(next);
}

void Catalog::put(const std::vector<Card>& cards) {
  std::lock_guard load(load_mutex_);
  auto next = std::make_shared<State>(*state());
  CardTable& table = next->cards;
  for (const Card& card : cards) {
    auto made = std::make_shared<Card>(card);
    const std::string key = normalize_name(card.name);
    if (auto it = table.by_name.find(key); it != table.by_name.end())
      std::replace(table.order.begin(), table.order.end(), it->second, made);
    else
      table.order.push_back(made);
    table.by_name[key] = made;
    if (card.arena_id) table.by_arena_id[*card.arena_id] = made;
  }
  publish(next);
}

void Catalog::ensure(std::string_view set_code, std::string_view event_format) {
  std::lock_guard load(load_mutex_);
  const std::string set = ascii_upper(trim(set_code));
  const std::string format = event_format.empty() ? "PremierDraft" : std::string(event_format);
  {
    const auto current = state();
    if (current->set_code == set && current->format == format && !current->cards.order.empty())
      return;
  }
  auto next = std::make_shared<State>();
  next->set_code = set;
  next->format = format;
  if (set.empty()) {
    next->status = "no set";
    publish(next);
    return;
  }
  // Readers see an empty catalog while the new one is built aside.
  auto loading = std::make_shared<State>(*next);
  loading->status = "loading " + set;
  publish(loading);
  next->status = loading->status;

  load_scryfall(*next);
  load_ratings(*next);
  next->status = set + " " + format + " (" + std::to_string(next->cards.order.size()) + " cards)";
  publish(next);
}

void Catalog::load_scryfall(State& state) const {
  const auto path = cache_.file("scryfall3", state.set_code);
  Json rows = CacheStore::read_rows(path, SCRYFALL_KEYS);
  if (!rows.is_array() || rows.empty()) rows = fetch_printings(scryfall_, state.set_code, path);
  add_scryfall_rows(state.cards, rows, state.set_code);
}

void Catalog::load_ratings(State& state) const {
  const auto meta_path = cache_.file("17lands_meta", state.set_code, state.format);
  const auto path = cache_.file("17lands", state.set_code, state.format);
  const std::optional<Json> meta = CacheStore::read(meta_path);
  const Json& released = meta ? field(*meta, "released") : field(Json(), "");
  if (released.is_string() && embargoed(released.get<std::string>())) return;

  Json rows;
  // A fresh file that is torn or hand-edited into another shape is as good as none.
  if (CacheStore::younger_than(path, config::RATINGS_TTL_HOURS))
    rows = CacheStore::read_rows(path, RATINGS_KEYS);
  if (!rows.is_array())
    rows = fetch_rows(state.set_code, state.format, sources_.seventeenlands, path);
  if (!rows.is_array() || rows.empty()) return;
  merge_ratings_rows(state.cards, rows, state.set_code);

  if (meta_path && (!meta || !meta->is_object() || meta->empty())) {
    try {
      CacheStore::write(*meta_path, Json{{"fetched", utc_now_iso()}});
    } catch (const std::exception& e) {
      warn(std::string("the ratings' first load is not recorded; written on the next load: ") +
           e.what());
    }
  }
}

CardPtr Catalog::get_by_name(std::string_view name) const {
  const auto s = state();
  const auto it = s->cards.by_name.find(normalize_name(name));
  return it == s->cards.by_name.end() ? nullptr : it->second;
}

CardPtr Catalog::get_by_arena_id(int64_t arena_id) const {
  const auto s = state();
  const auto it = s->cards.by_arena_id.find(arena_id);
  return it == s->cards.by_arena_id.end() ? nullptr : it->second;
}

std::vector<CardPtr> Catalog::resolve_ids(const std::vector<int64_t>& arena_ids) const {
  const auto s = state();
  std::vector<CardPtr> out;
  out.reserve(arena_ids.size());
  for (int64_t id : arena_ids) {
    if (auto it = s->cards.by_arena_id.find(id); it != s->cards.by_arena_id.end()) {
      out.push_back(it->second);
      continue;
    }
    auto placeholder = std::make_shared<Card>();
    placeholder->name = "Unknown " + std::to_string(id);
    placeholder->arena_id = id;
    out.push_back(std::move(placeholder));
  }
  return out;
}

// Names and Arena ids never change once a card is published, so they are read without the lock.
std::vector<std::string> Catalog::names() const {
  // Hold the published state for the whole loop: a range-for over state()->cards.order would
  // let the temporary pointer go, and with it the vector, as soon as ensure() swaps in a new one.
  const auto s = state();
  std::vector<std::string> out;
  out.reserve(s->cards.order.size());
  for (const auto& card : s->cards.order) out.push_back(card->name);
  return out;
}

std::vector<CardPtr> Catalog::cards() const { return state()->cards.order; }
std::size_t Catalog::size() const { return state()->cards.order.size(); }

Card Catalog::snapshot(const CardPtr& card) const {
  std::lock_guard lock(mutex_);
  return *card;
}

std::vector<Card> Catalog::cards_snapshot() const {
  std::lock_guard lock(mutex_);
  std::vector<Card> out;
  out.reserve(state_->cards.order.size());
  for (const auto& card : state_->cards.order) out.push_back(*card);
  return out;
}

std::set<std::string> Catalog::art_failed() const {
  std::lock_guard lock(mutex_);
  return art_failed_;
}

std::string Catalog::status() const { return state()->status; }
std::string Catalog::set_code() const { return state()->set_code; }
std::string Catalog::format() const { return state()->format; }

}  // namespace pellwyn::data
