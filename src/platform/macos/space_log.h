#pragma once
// The Space debug log. Outside tools show where the window server put a window but not why; with
// PELLWYN_SPACE_DEBUG set to anything non-empty, each overlay decision appends a line saying what
// the program knew and did to "space-debug.log" in the data directory. UI thread.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/macos/window_list.h"

namespace pellwyn::platform::macos {

inline constexpr std::string_view SPACE_DEBUG_VARIABLE = "PELLWYN_SPACE_DEBUG";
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

// What the tracker knew at one tick with the game in front.
struct TickFacts {
  bool focused = false;
  ScreenRect rect;
  bool in_front = false;  // as it stood before this tick
  bool panel_wanted = false, panel_visible = false, stamps_visible = false;
};
// "tick focused=True rect=(0,25,1800x1144) in_front=False panel_wanted=True ..."
std::string tick_line(const TickFacts& facts);

}  // namespace pellwyn::platform::macos
