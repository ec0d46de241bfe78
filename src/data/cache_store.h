#pragma once
// The catalog's cache files: where each lives in the cache folder, reading them as outside data
// (a torn or hand-broken file counts as missing), writing them, and how old they are.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace pellwyn::data {

class CacheStore {
 public:
  // folder: where the files live; empty means the program's cache directory, looked up at each
  // use.
  explicit CacheStore(std::filesystem::path folder = {});

  std::filesystem::path folder() const;

  // "{kind}_{SET}.json", or "{kind}_{SET}_{FORMAT}.json" with a format. Absent when the set
  // code or format holds anything but letters, digits, "_" and "-": they come from the game's
  // log and must not lead outside the folder.
  std::optional<std::filesystem::path> file(std::string_view kind, std::string_view set,
                                            std::string_view format = {}) const;

  // The parsed file; absent when it does not exist or is not valid JSON. A file that exists but
  // cannot be read throws.
  static std::optional<Json> read(const std::optional<std::filesystem::path>& path);
  // The rows of an array file, each cut down to `keys`; null when the file is missing, is not
  // valid JSON or holds no array. Throws like read().
  static Json read_rows(const std::optional<std::filesystem::path>& path,
                        const std::vector<std::string>& keys);
  // Writes the file whole (never torn); throws std::runtime_error naming the file and the cause.
  static void write(const std::filesystem::path& path, const Json& data);

  // Whether the file exists and was modified less than `hours` ago.
  static bool younger_than(const std::optional<std::filesystem::path>& path, double hours);
  static bool exists(const std::optional<std::filesystem::path>& path);

 private:
  std::filesystem::path folder_;
};

}  // namespace pellwyn::data
