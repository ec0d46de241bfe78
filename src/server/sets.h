#pragma once
// The sets the service can advise on, each held in memory once loaded and shared read-only by
// every request (a SetData is immutable once made). A set is replaced whole when its ratings are
// refreshed, so a request keeps the snapshot it started with.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "advice/set_data.h"

namespace pellwyn::server {

class SetRegistry {
 public:
  // Makes a set for a code not yet held (from the catalog and ratings caches, or the network);
  // nothing when there is no data for it. Called outside the registry's lock.
  using Loader = std::function<std::shared_ptr<const advice::SetData>(const std::string& code)>;

  explicit SetRegistry(Loader loader = {}) : loader_(std::move(loader)) {}

  // Loads a set file: {"set_code": ..., "cards": [rows]} or a bare array of rows, each row with
  // Scryfall's and 17lands' keys. Throws std::runtime_error when the file is unreadable or holds
  // no cards.
  void add_file(const std::string& code, const std::filesystem::path& file);
  void put(const std::string& code, std::shared_ptr<const advice::SetData> set);

  // The set for `code` (any case), loading it on first use; nothing when it is unknown.
  std::shared_ptr<const advice::SetData> find(const std::string& code);

 private:
  Loader loader_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const advice::SetData>> sets_;
  std::unordered_map<std::string, bool> missing_;  // codes the loader had nothing for
};

// Upper-case ASCII letters and digits, 2 to 8 of them, or empty when `code` is not like that.
std::string normalise_set_code(std::string_view code);

}  // namespace pellwyn::server
