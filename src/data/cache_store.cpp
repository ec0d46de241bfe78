/*
 * Builds cache file paths, reads and writes the JSON in them and judges their age. file() gives an
 * absent path for an unusable set code or format, and the readers and age checks take that as a
 * missing file, so its result can be passed straight to them; write() needs a real path. Invalid
 * JSON costs a warning and counts as missing, while a file that cannot be opened throws.
 */
#include "data/cache_store.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/config.h"
#include "core/native.h"
#include "data/json_scan.h"
#include "data/warn.h"

namespace pellwyn::data {

namespace fs = std::filesystem;

namespace {

// Plain ASCII ranges refuse the bytes of accented letters in every locale; "../x" fails at its
// first dot.
bool safe_file_part(std::string_view part) {
  if (part.empty()) return false;
  for (char c : part)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-'))
      return false;
  return true;
}

// The file's text; absent when it does not exist. A file that exists but cannot be read throws.
std::optional<std::string> read_text(const std::optional<fs::path>& path) {
  if (!CacheStore::exists(path)) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  std::string text;
  if (in) {
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = std::move(buffer).str();
  }
  // A failed open sets the fail bit without end of file and throws here; an empty file passes and
  // gives an empty text.
  if (!in && !in.eof()) throw std::runtime_error("cannot read " + path->string());
  return text;
}

void warn_unusable(const fs::path& path) {
  warn("cache file " + native::path_text(path) + " is not valid JSON; taken as missing");
}

}  // namespace

CacheStore::CacheStore(fs::path folder) : folder_(std::move(folder)) {}

fs::path CacheStore::folder() const { return folder_.empty() ? config::cache_dir() : folder_; }

std::optional<fs::path> CacheStore::file(std::string_view kind, std::string_view set,
                                         std::string_view format) const {
  if (!safe_file_part(set) || (!format.empty() && !safe_file_part(format))) return std::nullopt;
  std::string name(kind);
  name.append("_").append(set);
  if (!format.empty()) name.append("_").append(format);
  name.append(".json");
  return folder() / name;
}

std::optional<Json> CacheStore::read(const std::optional<fs::path>& path) {
  const auto text = read_text(path);
  if (!text) return std::nullopt;
  std::optional<Json> parsed = parse_json(*text);
  if (!parsed) warn_unusable(*path);
  return parsed;
}

Json CacheStore::read_rows(const std::optional<fs::path>& path,
                           const std::vector<std::string>& keys) {
  const auto text = read_text(path);
  if (!text) return Json();
  std::optional<Json> rows = read_object_array(*text, keys);
  // No value means broken JSON; a null value, tested below, means valid JSON without a list.
  // Callers get null for both, distinct from an empty list.
  if (!rows) {
    warn_unusable(*path);
    return Json();
  }
  if (rows->is_null()) warn("cache file " + path->string() + " holds no list; taken as missing");
  return std::move(*rows);
}

void CacheStore::write(const fs::path& path, const Json& data) {
  try {
    config::save_json(path, data);
  } catch (const fs::filesystem_error& e) {
    throw std::runtime_error("could not write " + native::path_text(path) + ": " +
                             e.code().message());
  }
}

bool CacheStore::exists(const std::optional<fs::path>& path) {
  std::error_code ec;
  return path && fs::exists(*path, ec);
}

bool CacheStore::younger_than(const std::optional<fs::path>& path, double hours) {
  if (!exists(path)) return false;
  std::error_code ec;
  const auto modified = fs::last_write_time(*path, ec);
  if (ec) return false;
  const auto age =
      std::chrono::duration<double, std::ratio<3600>>(fs::file_time_type::clock::now() - modified);
  // With 24 hours, a file 23.5 hours old passes and one exactly 24 hours old does not.
  return age.count() < hours;
}

}  // namespace pellwyn::data
