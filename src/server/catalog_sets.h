#pragma once
// Sets made from the project's card catalog: Scryfall's printed data and 17lands' ratings,
// through the same caches the desktop program keeps (here in the service's data directory), and
// refreshed on the same schedule: a set older than the ratings' time to live is rebuilt in the
// background while requests keep using the one held.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "server/sets.h"

namespace pellwyn::server {

// The loader for SetRegistry: builds the set `code` from the catalog (blocking: cache files and
// the network); nothing when no card of that code is known.
SetRegistry::Loader catalog_loader(std::filesystem::path cache_dir);

// Rebuilds every loader-made set of `registry` once it is older than `every`, on its own thread,
// until destroyed.
class SetRefresher {
 public:
  SetRefresher(SetRegistry& registry, std::chrono::seconds every);
  ~SetRefresher();
  SetRefresher(const SetRefresher&) = delete;
  SetRefresher& operator=(const SetRefresher&) = delete;

 private:
  SetRegistry& registry_;
  std::chrono::seconds every_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace pellwyn::server
