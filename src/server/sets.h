#pragma once
// The sets the service can advise on, each held in memory once loaded and shared read-only by
// every request (a SetData is immutable once made). A set is replaced whole when its ratings are
// refreshed, so a request keeps the snapshot it started with.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "advice/set_data.h"

namespace pellwyn::server {

class SetRegistry {
 public:
  // Makes a set for a code not yet held (from the catalog and ratings caches, or the network);
  // nothing when there is no data for it. Called outside the registry's lock.
  using Loader = std::function<std::shared_ptr<const advice::SetData>(const std::string& code)>;

  explicit SetRegistry(Loader loader = {}) : loader_(std::move(loader)) {}
  // Waits for a background load in progress (a load cannot be interrupted).
  ~SetRegistry();
  SetRegistry(const SetRegistry&) = delete;
  SetRegistry& operator=(const SetRegistry&) = delete;

  // Loads a set file: {"set_code": ..., "cards": [rows]} or a bare array of rows, each row with
  // Scryfall's and 17lands' keys. Throws std::runtime_error when the file is unreadable or holds
  // no cards.
  void add_file(const std::string& code, const std::filesystem::path& file);
  void put(const std::string& code, std::shared_ptr<const advice::SetData> set);

  // The set for `code` (any case), loading it on first use; nothing when it is unknown.
  std::shared_ptr<const advice::SetData> find(const std::string& code);

  // For the request path, which must never wait on a load (it may fetch from the network for
  // seconds): the set when it is held; otherwise `loading` when it is being loaded in the
  // background (started here, once however many ask) or the queue of loads is full, and neither
  // when there is no data for the code.
  struct Lookup {
    std::shared_ptr<const advice::SetData> set;
    bool loading = false;
  };
  Lookup find_now(const std::string& code);

  // Rebuilds, through the loader, each set it made more than `age` ago; a failed rebuild keeps
  // the set held. Forgets the codes it found nothing for, so they are asked again.
  void refresh_older_than(std::chrono::seconds age);

 private:
  struct Held {
    std::shared_ptr<const advice::SetData> set;
    bool from_loader = false;
    std::chrono::steady_clock::time_point loaded;
  };
  // Codes the loader had nothing for are remembered, up to this many, so a client repeating a
  // made-up code does not cause a fetch each time.
  static constexpr std::size_t MAX_MISSING = 1000;
  // Codes waiting for a background load; past this, requests are asked to come back later.
  static constexpr std::size_t MAX_QUEUED = 64;

  void load_queued();

  Loader loader_;
  std::mutex load_mutex_;  // one load at a time: a burst of requests for a new set loads it once
  std::mutex mutex_;
  std::unordered_map<std::string, Held> sets_;
  std::unordered_map<std::string, bool> missing_;
  // The background loads, guarded by mutex_: one thread, started with the first.
  std::deque<std::string> queue_;
  std::unordered_set<std::string> queued_;  // in queue_ or being loaded
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread background_;
};

// Upper-case ASCII letters and digits, 2 to 8 of them, or empty when `code` is not like that.
std::string normalise_set_code(std::string_view code);

}  // namespace pellwyn::server
