#include "core/files.h"

#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/native.h"

namespace pellwyn {

namespace fs = std::filesystem;

void write_file_atomically(const fs::path& path, std::string_view bytes) {
  fs::path tmp = path;
  // A name of its own per call, so two writers of the same file never share a temporary.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  tmp += ".tmp" + std::to_string(rng() % 1000000000);
  try {
    if (path.has_parent_path()) native::create_private_directories(path.parent_path());
    native::write_new_file_synced(tmp, bytes);
    native::replace_synced(tmp, path);
  } catch (const std::exception& e) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    throw std::runtime_error("could not write " + native::path_text(path) + ": " + e.what());
  }
}

}  // namespace pellwyn
