#include "arena/log_tail.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace pellwyn::arena {
namespace {

struct FileStatus {
  std::uintmax_t size;
  std::uintmax_t identity;
};

// Size and identity from one status call, so a file replaced between two calls cannot pair the
// old file's size with the new file's identity. The identity is the inode number; Windows' C
// runtime reports none, so there a replaced file is noticed only once it is shorter than what
// was read (its file index has to come from the platform layer).
std::optional<FileStatus> file_status(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.string().c_str(), &st) != 0) return std::nullopt;
  return FileStatus{static_cast<std::uintmax_t>(st.st_size), static_cast<std::uintmax_t>(st.st_ino)};
}

// Everything from `offset` to the current end of the file; nothing when it cannot be read.
std::optional<std::string> read_from(const std::filesystem::path& path, std::uintmax_t offset,
                                     std::uintmax_t expected) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(static_cast<std::streamoff>(offset));
  if (!in) return std::nullopt;
  std::string data;
  // The file may keep growing while we read: read to its end, not just to the size seen.
  constexpr std::size_t BLOCK = 1 << 16;
  data.reserve(static_cast<std::size_t>(expected > offset ? expected - offset : 0) + BLOCK);
  for (;;) {
    const std::size_t old = data.size();
    data.resize(old + BLOCK);
    in.read(data.data() + old, BLOCK);
    data.resize(old + static_cast<std::size_t>(in.gcount()));
    if (in.eof()) break;
    if (!in) return std::nullopt;
  }
  return data;
}

}  // namespace

LogTail::LogTail(std::filesystem::path path, double poll_interval_s)
    : path_(std::move(path)), poll_interval_s_(poll_interval_s) {}

std::optional<std::string> LogTail::poll() {
  const auto status = file_status(path_);
  if (!status) return std::nullopt;
  const bool rotated = (identity_ && *identity_ != status->identity) || status->size < offset_;
  if (!identity_ || rotated) {
    offset_ = status->size > START_BYTES ? status->size - START_BYTES : 0;
    identity_ = status->identity;
    // Bytes held back from the old file can never be completed by the new one.
    decoder_.reset();
  }
  auto bytes = read_from(path_, offset_, status->size);
  if (!bytes) return std::nullopt;
  offset_ += bytes->size();
  std::string text = decoder_.decode(*bytes);
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> LogTail::next(const StopFn& stop) {
  for (;;) {
    if (stop && stop()) return std::nullopt;
    if (auto chunk = poll()) return chunk;
    std::this_thread::sleep_for(std::chrono::duration<double>(poll_interval_s_));
  }
}

void LogTail::follow(const std::function<void(std::string)>& on_chunk, const StopFn& stop) {
  while (auto chunk = next(stop)) on_chunk(std::move(*chunk));
}

}  // namespace pellwyn::arena
