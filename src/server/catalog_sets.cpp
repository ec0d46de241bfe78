#include "server/catalog_sets.h"

#include "advice/set_data.h"
#include "data/cache_store.h"
#include "data/card_rows.h"
#include "data/catalog.h"
#include "server/log.h"

namespace pellwyn::server {

SetRegistry::Loader catalog_loader(std::filesystem::path cache_dir) {
  return [cache_dir = std::move(cache_dir)](
             const std::string& code) -> std::shared_ptr<const advice::SetData> {
    try {
      // A fresh catalog each time: one that already holds the set would not look again.
      data::Catalog catalog({}, cache_dir);
      catalog.ensure(code, "PremierDraft");
      const auto cards = catalog.cards_snapshot();
      if (cards.empty()) return nullptr;
      // The catalog's cards carry win rates but not the games behind them, which the engine
      // weighs each rate by: those come from the ratings rows the catalog has just cached.
      const data::CacheStore store(cache_dir);
      const Json ratings = data::CacheStore::read_rows(store.file("17lands", code, "PremierDraft"),
                                                       data::RATINGS_KEYS);
      qCInfo(log()) << "loaded set" << code.c_str() << "with" << cards.size() << "cards";
      return std::make_shared<advice::SetData>(advice::set_from_cards(code, cards, ratings));
    } catch (const std::exception& e) {
      qCWarning(log()) << "set" << code.c_str() << "could not be loaded:" << e.what();
      return nullptr;
    }
  };
}

SetRefresher::SetRefresher(SetRegistry& registry, std::chrono::seconds every)
    : registry_(registry), every_(every) {
  thread_ = std::thread([this] {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      // Checked a few times per period, so a set is never much older than `every`.
      wake_.wait_for(lock, every_ / 4, [this] { return stop_; });
      if (stop_) break;
      lock.unlock();
      registry_.refresh_older_than(every_);
      lock.lock();
    }
  });
}

SetRefresher::~SetRefresher() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

}  // namespace pellwyn::server
