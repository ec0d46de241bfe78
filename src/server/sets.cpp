#include "server/sets.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/json.h"

namespace pellwyn::server {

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
  put(key, std::move(set));
}

void SetRegistry::put(const std::string& code, std::shared_ptr<const advice::SetData> set) {
  std::lock_guard lock(mutex_);
  const std::string key = normalise_set_code(code);
  sets_[key] = std::move(set);
  missing_.erase(key);
}

std::shared_ptr<const advice::SetData> SetRegistry::find(const std::string& code) {
  const std::string key = normalise_set_code(code);
  if (key.empty()) return nullptr;
  {
    std::lock_guard lock(mutex_);
    if (auto it = sets_.find(key); it != sets_.end()) return it->second;
    if (!loader_ || missing_.count(key)) return nullptr;
  }
  auto set = loader_(key);
  std::lock_guard lock(mutex_);
  if (!set) {
    missing_[key] = true;
    return nullptr;
  }
  return sets_.try_emplace(key, std::move(set)).first->second;
}

}  // namespace pellwyn::server
