#pragma once
// Follows the game's log file the way `tail -f` does: starts near the end of the file, survives
// the file being absent, truncated or replaced, and never keeps it open between polls.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "arena/utf8.h"

namespace pellwyn::arena {

class LogTail {
 public:
  // How far back from the end reading starts, on first sight of a file and after a rotation.
  static constexpr std::uintmax_t START_BYTES = 6291456;

  using StopFn = std::function<bool()>;

  explicit LogTail(std::filesystem::path path, double poll_interval_s = 0.25);

  // Blocks until new text is available and returns it (never empty), or returns nothing once
  // `stop` (checked at the top of every poll) says so. Successive calls form the sequence of
  // chunks: the consumer handles one chunk before asking for the next.
  std::optional<std::string> next(const StopFn& stop = {});
  // Calls `on_chunk` with every chunk until `stop` says so.
  void follow(const std::function<void(std::string)>& on_chunk, const StopFn& stop = {});

  // One poll without sleeping: the text that became available, or nothing when there is none
  // (file absent, unreadable, or not grown).
  std::optional<std::string> poll();

  const std::filesystem::path& path() const { return path_; }
  std::uintmax_t offset() const { return offset_; }

 private:
  std::filesystem::path path_;
  double poll_interval_s_;
  std::optional<std::uintmax_t> identity_;
  std::uintmax_t offset_ = 0;
  Utf8StreamDecoder decoder_;
};

}  // namespace pellwyn::arena
