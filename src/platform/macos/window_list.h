#pragma once
// What the window server reports about windows and displays, as plain records, and the calls
// that ask it. The macOS backend's decisions are made over these records so that they can be
// tested anywhere; only the adapter (*.mm) fills them from CoreGraphics and AppKit.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellwyn::platform::macos {

// (left, top, width, height) in points, in the global top-left space of window bounds.
struct ScreenRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// "(left, top, width, height)", as the diagnostic report prints rectangles.
std::string rect_text(const ScreenRect& rect);
// "True" or "False", as the reports print flags.
std::string flag_text(bool flag);

// A bounds dictionary's members, each rounded to the nearest integer (halves to even); a missing
// member counts as 0.
ScreenRect rounded_bounds(std::optional<double> x, std::optional<double> y,
                          std::optional<double> width, std::optional<double> height);

// One window description of CGWindowListCopyWindowInfo.
struct WindowInfo {
  std::string owner_name;
  std::int64_t owner_pid = 0;
  std::int64_t number = 0;  // kCGWindowNumber
  std::string name;         // kCGWindowName, often empty
  int layer = 0;
  bool on_screen = false;
  double alpha = 1.0;
  ScreenRect bounds;
};

// The frontmost application, as NSWorkspace names it.
struct FrontApp {
  std::int64_t pid = 0;  // 0 when unknown
  std::string name;
};

// The window server's answers. Every call may throw std::exception whose what() is the
// system's own account of the failure. UI thread, or the only thread of a report.
class WindowServer {
 public:
  virtual ~WindowServer() = default;
  // Every window on every Space, desktop elements excluded; nullopt when the listing failed.
  virtual std::optional<std::vector<WindowInfo>> all_windows() = 0;
  // The windows on the Space being shown, desktop elements excluded; nullopt on failure.
  virtual std::optional<std::vector<WindowInfo>> on_screen_windows() = 0;
  // The bounds of the active displays (at most 16).
  virtual std::vector<ScreenRect> displays() = 0;
  virtual FrontApp frontmost_app() = 0;
  virtual std::int64_t own_pid() = 0;
};

}  // namespace pellwyn::platform::macos
