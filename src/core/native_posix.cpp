#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/native.h"

namespace pellwyn::native {

namespace {

void fill(FileError* error) {
  if (!error) return;
  error->missing = errno == ENOENT || errno == ENOTDIR;
  error->reason = std::strerror(errno);
}

[[noreturn]] void throw_errno(const char* what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), std::string(what) + " " + path.string());
}

// Closes a descriptor on every way out.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::array<const char*, 2> home_variables() { return {"HOME", "USERPROFILE"}; }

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

void create_private_directories(const std::filesystem::path& dir) {
  std::error_code ec;
  if (dir.empty() || std::filesystem::is_directory(dir, ec)) return;
  const std::filesystem::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) create_private_directories(parent);
  if (::mkdir(dir.c_str(), 0700) == 0) return;
  const std::error_code error(errno, std::generic_category());
  // Another thread or process may have made it in between; that is as good.
  if (error == std::errc::file_exists && std::filesystem::is_directory(dir, ec)) return;
  throw std::filesystem::filesystem_error("cannot create the folder", dir, error);
}

bool restrict_to_user(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return false;
  if ((st.st_mode & 077) == 0) return true;
  return ::chmod(dir.c_str(), st.st_mode & 0700) == 0;
}

void write_new_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  Descriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (file.fd < 0) throw_errno("cannot create", path);
  while (!bytes.empty()) {
    const ssize_t n = ::write(file.fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw_errno("cannot write", path);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Without this a power cut shortly after the rename can leave the new name on an empty file.
  if (::fsync(file.fd) != 0) throw_errno("cannot flush", path);
  const int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0) throw_errno("cannot close", path);
}

void replace_synced(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) throw_errno("cannot rename to", to);
  // The rename lives in the folder: until the folder is on the disk, a power cut may undo it.
  // Some file systems refuse to sync a folder; the file itself is safe by then anyway.
  const std::filesystem::path folder = to.has_parent_path() ? to.parent_path() : ".";
  Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd >= 0) ::fsync(dir.fd);
}

std::FILE* open_for_append(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  ::fchmod(fd, 0600);  // a log an earlier release made readable by everyone
  std::FILE* file = ::fdopen(fd, "ab");
  if (!file) ::close(fd);
  return file;
}

}  // namespace pellwyn::native
