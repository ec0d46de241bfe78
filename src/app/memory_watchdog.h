#pragma once
// The overlay runs for hours beside the game, so a small leak per captured frame would in time
// exhaust the machine. The watchdog writes the process's resident size to a rolling log once a
// minute, so that a climb can be measured ("how fast, and since when"), and above a configured
// ceiling it hands over to a callback that quits the program cleanly, long before the system is
// in trouble.
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "platform/backend.h"

namespace pellwyn::app {

// The memory log keeps at most this many lines: 12 hours at one sample a minute.
inline constexpr int LOG_LINES = 720;
inline constexpr std::string_view MEMORY_LOG_FILE = "memory.log";
inline constexpr std::string_view MEMORY_CRASH_FILE = "memory-crash.txt";
inline constexpr std::uint64_t GIB = 1073741824;

using RssReader = std::function<std::uint64_t()>;  // bytes; 0 when unknown
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Lives on the UI thread: its timer, samples and callback all run there.
class MemoryWatchdog : public QObject {
  Q_OBJECT

 public:
  static constexpr double DEFAULT_INTERVAL_S = 60.0;

  // limit_bytes 0: no ceiling, samples only. Reads the first resident size (the starting peak)
  // at once. `rss` and `now` are the system's unless a test plays them.
  MemoryWatchdog(std::uint64_t limit_bytes, std::filesystem::path log_path,
                 std::function<void(std::uint64_t rss)> on_limit,
                 double interval_s = DEFAULT_INTERVAL_S, QObject* parent = nullptr,
                 RssReader rss = platform::rss_bytes,
                 WallClock now = std::chrono::system_clock::now);

  // One sample at once, then one per interval.
  void start();
  void stop();
  // One sample: the line in the log, then the ceiling check. A resident size that cannot be
  // read leaves no line. Crossing the ceiling (strictly above it) writes the ceiling line and
  // runs the callback, once per run; samples go on after that.
  void tick();

  std::uint64_t limit() const { return limit_; }
  const std::filesystem::path& log_path() const { return log_path_; }
  std::uint64_t peak() const { return peak_; }
  bool fired() const { return fired_; }
  const QTimer& timer() const { return timer_; }

 private:
  // Rewrites the log with the line added, keeping the newest LOG_LINES. A log that cannot be
  // read or written costs this line and nothing else.
  void append(const std::string& line);

  std::uint64_t limit_;
  std::filesystem::path log_path_;
  std::function<void(std::uint64_t)> on_limit_;
  RssReader rss_;
  WallClock now_;
  std::chrono::system_clock::time_point started_;
  std::uint64_t peak_;
  bool fired_ = false;
  QTimer timer_;
};

// The ceiling in bytes for config.json's memory_limit_gb (GiB): the integer part of value x GiB.
// Missing, null, zero, negative or not a number: 0, no ceiling.
std::uint64_t memory_ceiling(const Json& limit_gb);

// The note that says why the program quit itself: the time, then the resident size against the
// configured memory_limit_gb.
std::string memory_crash_note(std::chrono::system_clock::time_point when, std::uint64_t rss,
                              const Json& limit_gb);

// The program's answer to the ceiling: replaces `note_path` with the note (best effort), then
// makes the application leave its event loop, so that the ordinary shut-down runs. The quit is
// delivered by the event loop, so a ceiling crossed by the very first sample, before the loop
// has started, still ends the program as soon as it runs.
void quit_over_limit(std::uint64_t rss, const Json& limit_gb,
                     const std::filesystem::path& note_path,
                     std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

}  // namespace pellwyn::app
