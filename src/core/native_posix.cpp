#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/native.h"

namespace pellwyn::native {

namespace {

void fill(FileError* error) {
  if (!error) return;
  error->missing = errno == ENOENT || errno == ENOTDIR;
  error->reason = std::strerror(errno);
}

}  // namespace

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::optional<FileStatus> file_status(const std::filesystem::path& path, FileError* error) {
  errno = 0;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    fill(error);
    return std::nullopt;
  }
  return FileStatus{static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino)};
}

std::unique_ptr<std::istream> open_shared(const std::filesystem::path& path, FileError* error) {
  errno = 0;
  auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
  if (*in) return in;
  fill(error);
  return nullptr;
}

}  // namespace pellwyn::native
