#pragma once
// The program's log: one Qt logging category per layer, and a message handler that writes every
// message to a rotated "pellwyn.log" in the data directory. Raise a layer's level with
// QT_LOGGING_RULES, for example QT_LOGGING_RULES="pellwyn.data.debug=true".
//
// Debug messages are off unless the rules turn them on. Never log a secret: no token, password or
// e-mail address goes into a message.
#include <QLoggingCategory>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pellwyn::logging {

const QLoggingCategory& core();
const QLoggingCategory& net();
const QLoggingCategory& platform();
const QLoggingCategory& arena();
const QLoggingCategory& data();
const QLoggingCategory& vision();
const QLoggingCategory& draft();
const QLoggingCategory& services();
const QLoggingCategory& ui();
const QLoggingCategory& app();
const QLoggingCategory& tool();

// A log file is kept to this size; past it the file becomes "pellwyn.log.1" (replacing the
// older one) and a new one is started, so the log never holds more than twice this.
inline constexpr std::size_t MAX_LOG_BYTES = 1u << 20;

// "pellwyn.log" in the data directory.
std::filesystem::path log_path();

// Routes every Qt message of the process to `file` (its folder is created), one line each:
// "2026-12-15T09:16:12.345Z WARN pellwyn.data: text". Each line is flushed as it is written,
// so a crash loses at most the line being written. With `echo` the lines go to stderr as
// well. A file that cannot be opened leaves stderr as the only destination. Thread-safe; may be
// called again to move the log (tests do).
void install_log_file(const std::filesystem::path& file, bool echo);
// Restores Qt's own handler and closes the file.
void uninstall_log_file();

// Lets a repeated failure through once per `interval` per key, so that a fault hit on every
// frame or poll writes one line rather than thousands. Thread-safe.
class RepeatGate {
 public:
  explicit RepeatGate(std::chrono::steady_clock::duration interval = std::chrono::minutes(1))
      : interval_(interval) {}
  // True when a message under `key` should be written now; `suppressed` (when given) receives
  // how many were held back since the last one written.
  bool allow(const std::string& key, int* suppressed = nullptr);

 private:
  struct Entry {
    std::chrono::steady_clock::time_point last;
    int held = 0;
  };
  std::chrono::steady_clock::duration interval_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace pellwyn::logging
