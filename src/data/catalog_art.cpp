// The catalog's art hashing: the background walk, on-screen hashing and the art-hash file.
#include <algorithm>

#include "core/config.h"
#include "data/art_hashes.h"
#include "data/catalog.h"
#include "data/catalog_p.h"
#include "data/warn.h"

namespace pellwyn::data {

namespace {

constexpr int SAVE_EVERY = 40;

}  // namespace

int Catalog::load_art_hashes() {
  const auto s = state();
  const auto path = cache_.file("phash", s->set_code);
  std::optional<Json> stored;
  try {
    stored = CacheStore::read(path);
  } catch (const std::exception& e) {
    warn(std::string("stored art hashes not loaded: ") + e.what());
    return 0;
  }
  if (!stored) return 0;
  if (!stored->is_object()) {
    warn("art-hash file " + path->string() + " holds no object; no hashes loaded");
    return 0;
  }
  int loaded = 0;
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : stored->items()) {
    const auto it = s->cards.by_name.find(normalize_name(key));
    if (it == s->cards.by_name.end() || value.is_null() || value.empty()) continue;
    Card& card = *it->second;
    std::vector<std::string> hashes = stored_hashes(value, card.art_uris.size());
    loaded += static_cast<int>(hashes.size());
    card.phash = hashes.empty() ? std::nullopt : std::optional(hashes.front());
    card.art_hashes = std::move(hashes);
  }
  return loaded;
}

int Catalog::hash_card(const CardPtr& card, net::HttpClient& http, const StopFn& stop) {
  Claim claim(*this, card.get());
  int added = 0;
  while (!(stop && stop())) {
    std::string url;
    std::size_t index = 0;
    {
      std::lock_guard lock(mutex_);
      index = card->art_hashes.size();
      if (index >= card->art_uris.size() || art_failed_.contains(card->art_uris[index])) break;
      url = card->art_uris[index];
    }
    // The download runs without the lock; the claim keeps other hashers off this card.
    const ArtHash result = hash_image(http, url, stop);
    if (result.stopped) break;
    std::lock_guard lock(mutex_);
    if (!result.hash) {
      // Stop here rather than skip: hashes stay paired with printings, and a later run resumes
      // at this printing.
      art_failed_.insert(url);
      warn_repeated("art image", "art image " + url + " not hashed: " + result.error);
      break;
    }
    if (card->art_hashes.size() != index) break;  // load_art_hashes replaced the list meanwhile
    card->art_hashes.push_back(*result.hash);
    if (!card->phash) card->phash = card->art_hashes.front();
    ++added;
  }
  return added;
}

int Catalog::hash_cards(const std::vector<CardPtr>& cards, std::optional<int> limit,
                        bool save_batches, const StopFn& stop) {
  net::HttpClient http(config::USER_AGENT);
  int total = 0, unsaved = 0;
  for (const auto& card : cards) {
    if ((limit && total >= *limit) || (stop && stop())) break;
    const int added = hash_card(card, http, stop);
    total += added;
    unsaved += added;
    if (save_batches && unsaved >= SAVE_EVERY) {
      save_art_hashes();
      unsaved = 0;
    }
  }
  return total;
}

int Catalog::download_art_hashes(std::optional<int> limit, const StopFn& stop) {
  const int added = hash_cards(state()->cards.order, limit, true, stop);
  save_art_hashes();
  return added;
}

int Catalog::ensure_art_hashes(const std::vector<CardPtr>& cards) {
  std::vector<CardPtr> wanted;
  {
    std::lock_guard lock(mutex_);
    for (const auto& card : cards)
      if (card && card->art_hashes.size() < card->art_uris.size()) wanted.push_back(card);
  }
  if (wanted.empty()) return 0;
  const int added = hash_cards(wanted, std::nullopt, false, {});
  if (added > 0) save_art_hashes();
  return added;
}

void Catalog::save_art_hashes() const {
  // One saver at a time, each writing what it sees under the lock, so the file that survives is
  // the newest.
  std::lock_guard save(save_mutex_);
  const std::string set = set_code();
  const auto path = cache_.file("phash", set);
  if (!path) return;
  // The vision thread may hash on-screen cards before the loader has read the stored hashes
  // (or while a set is still loading): a stored list longer than the one in memory has not been
  // loaded yet and is kept, never overwritten with less.
  Json out = Json::object();
  try {
    if (auto stored = CacheStore::read(path); stored && stored->is_object())
      out = std::move(*stored);
  } catch (const std::exception& e) {
    warn_repeated("art-hash read", std::string("stored art hashes not merged: ") + e.what());
  }
  {
    std::lock_guard lock(mutex_);
    if (state_->set_code != set) return;  // another set was adopted meanwhile
    for (const auto& card : state_->cards.order) {
      if (card->art_hashes.empty()) continue;
      Json& entry = out[normalize_name(card->name)];
      if (!entry.is_array() || entry.size() <= card->art_hashes.size()) entry = card->art_hashes;
    }
  }
  try {
    CacheStore::write(*path, out);
  } catch (const std::exception& e) {
    // The hashes stay in memory; the next save, or the next run, writes them.
    warn_repeated("art-hash write", std::string("art hashes not saved: ") + e.what());
  }
}

}  // namespace pellwyn::data
