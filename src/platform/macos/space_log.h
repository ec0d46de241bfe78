#pragma once
// The Space debug log. Outside tools show where the window server put a window but not why; with
// PELLWYN_SPACE_DEBUG set to anything non-empty, each overlay decision appends a line saying what
// the program knew and did to "space-debug.log" in the data directory. UI thread.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace pellwyn::platform::macos {

inline constexpr std::string_view SPACE_DEBUG_FILE = "space-debug.log";

struct LocalTime {
  int hours = 0, minutes = 0, seconds = 0;
};
LocalTime local_time_now();

class SpaceLog {
 public:
  // `switch_value` is the variable's value (empty when unset); lines go to
  // data_dir / SPACE_DEBUG_FILE, stamped by `clock`.
  SpaceLog(std::string switch_value, std::filesystem::path data_dir,
           std::function<LocalTime()> clock = local_time_now);

  // Callers ask before they build a message: describing a window costs window-server calls.
  bool enabled() const { return enabled_; }
  // Appends "HH:MM:SS message" as a line (UTF-8); nothing when disabled. Failures are ignored.
  void write(std::string_view message) const;

 private:
  bool enabled_;
  std::filesystem::path file_;
  std::function<LocalTime()> clock_;
};

}  // namespace pellwyn::platform::macos
