#pragma once
// The catalog's inner parts, shared by its two source files (loading and look-ups in
// catalog.cpp, art hashing in catalog_art.cpp).
#include <string>

#include "data/card_rows.h"
#include "data/catalog.h"

namespace pellwyn::data {

// Immutable once published: ensure() builds a new one aside and swaps it in.
struct Catalog::State {
  std::string set_code;
  std::string format = "PremierDraft";
  std::string status = "idle";
  CardTable cards;
};

// While alive, only this thread hashes the card; others reaching it wait their turn.
struct Catalog::Claim {
  Claim(Catalog& catalog, const Card* card) : catalog_(catalog), card_(card) {
    std::unique_lock lock(catalog_.mutex_);
    catalog_.claim_released_.wait(lock, [&] { return !catalog_.claimed_.contains(card_); });
    catalog_.claimed_.insert(card_);
  }
  ~Claim() {
    {
      std::lock_guard lock(catalog_.mutex_);
      catalog_.claimed_.erase(card_);
    }
    catalog_.claim_released_.notify_all();
  }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;

 private:
  Catalog& catalog_;
  const Card* card_;
};

}  // namespace pellwyn::data
