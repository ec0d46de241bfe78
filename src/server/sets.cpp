/*
 * Keeps sets in memory under normalised codes and fills gaps through the loader. find loads on the
 * calling thread, while find_now only looks and leaves the load to a background thread, which
 * itself runs find. mutex_ guards the maps and the queue and is never held while the loader runs;
 * load_mutex_ is held across each loader call. Where both are needed load_mutex_ is taken first,
 * and new code must keep that order to avoid a deadlock.
 */
#include "server/sets.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/json.h"

namespace pellwyn::server {

// "mh3" gives "MH3", while "m" and "mh-3" give an empty string, which find, find_now and add_file
// take as an invalid code.
std::string normalise_set_code(std::string_view code) {
  if (code.size() < 2 || code.size() > 8) return {};
  std::string out;
  for (char c : code) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return {};
    out.push_back(c);
  }
  return out;
}

void SetRegistry::add_file(const std::string& code, const std::filesystem::path& file) {
  const std::string key = normalise_set_code(code);
  if (key.empty()) throw std::runtime_error("not a set code: " + code);
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::stringstream text;
  text << in.rdbuf();
  const auto doc = parse_json(text.str());
  if (!doc) throw std::runtime_error(file.string() + " is not JSON");
  const Json rows = doc->is_object() && doc->contains("cards") ? (*doc)["cards"] : *doc;
  auto set = std::make_shared<advice::SetData>(advice::set_from_rows(key, rows));
  if (set->cards.empty()) throw std::runtime_error(file.string() + " holds no cards");
  // Reached only after each check has passed, so a bad file leaves the registry as it was.
  put(key, std::move(set));
}

void SetRegistry::put(const std::string& code, std::shared_ptr<const advice::SetData> set) {
  std::lock_guard lock(mutex_);
  const std::string key = normalise_set_code(code);
  // from_loader is false, so refresh_older_than leaves alone a set given through put or add_file.
  sets_[key] = Held{std::move(set), false, std::chrono::steady_clock::now()};
  missing_.erase(key);
}

std::shared_ptr<const advice::SetData> SetRegistry::find(const std::string& code) {
  const std::string key = normalise_set_code(code);
  if (key.empty()) return nullptr;
  const auto held = [&]() -> std::shared_ptr<const advice::SetData> {
    std::lock_guard lock(mutex_);
    if (auto it = sets_.find(key); it != sets_.end()) return it->second.set;
    return nullptr;
  };
  if (auto set = held()) return set;
  {
    std::lock_guard lock(mutex_);
    if (!loader_ || missing_.count(key)) return nullptr;
  }
  std::lock_guard loading(load_mutex_);
  if (auto set = held()) return set;  // loaded by the request that held the lock before us
  auto set = loader_(key);
  std::lock_guard lock(mutex_);
  if (!set) {
    // Dropping the whole map at the cap bounds its memory; a forgotten code merely reaches the
    // loader again.
    if (missing_.size() >= MAX_MISSING) missing_.clear();
    missing_[key] = true;
    return nullptr;
  }
  sets_[key] = Held{set, true, std::chrono::steady_clock::now()};
  return set;
}

SetRegistry::~SetRegistry() {
  {
    std::lock_guard lock(mutex_);
    // Set under mutex_ so that the background thread cannot miss it between testing its wait
    // condition and going to sleep.
    stop_ = true;
  }
  wake_.notify_all();
  if (background_.joinable()) background_.join();
}

SetRegistry::Lookup SetRegistry::find_now(const std::string& code) {
  const std::string key = normalise_set_code(code);
  if (key.empty()) return {};
  std::lock_guard lock(mutex_);
  if (auto it = sets_.find(key); it != sets_.end()) return {it->second.set, false};
  if (!loader_ || missing_.count(key)) return {};
  if (queued_.count(key)) return {nullptr, true};
  // Nothing is queued here although the answer says loading, so the caller has to ask again to get
  // the load started.
  if (queued_.size() >= MAX_QUEUED || stop_) return {nullptr, true};
  queued_.insert(key);
  queue_.push_back(key);
  if (!background_.joinable()) background_ = std::thread([this] { load_queued(); });
  wake_.notify_one();
  return {nullptr, true};
}

void SetRegistry::load_queued() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    const std::string key = queue_.front();
    queue_.pop_front();
    lock.unlock();
    // find locks mutex_ itself, hence the unlock above. The key stays in queued_ until the load is
    // over, so find_now does not queue it a second time.
    find(key);  // holds the set, or remembers that there is none
    lock.lock();
    queued_.erase(key);
  }
}

void SetRegistry::refresh_older_than(std::chrono::seconds age) {
  std::vector<std::string> stale;
  {
    std::lock_guard lock(mutex_);
    missing_.clear();
    const auto now = std::chrono::steady_clock::now();
    for (const auto& [code, held] : sets_)
      if (held.from_loader && now - held.loaded >= age) stale.push_back(code);
  }
  for (const std::string& code : stale) {
    std::shared_ptr<const advice::SetData> set;
    {
      // Taken per code, not around the loop, so a first load of another set can run between two
      // rebuilds.
      std::lock_guard loading(load_mutex_);
      set = loader_(code);
    }
    std::lock_guard lock(mutex_);
    if (set)
      sets_[code] = Held{std::move(set), true, std::chrono::steady_clock::now()};
    else
      sets_[code].loaded = std::chrono::steady_clock::now();  // keep the old one; try next period
  }
}

}  // namespace pellwyn::server
