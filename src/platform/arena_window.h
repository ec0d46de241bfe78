#pragma once
// Where the game's window is on screen. Defined at the platform layer because the backends
// produce it; the rest of the program knows it as arena::ArenaWindow (arena/window.h).
#include <cstdint>
#include <iosfwd>
#include <string>

namespace pellwyn::platform {

struct ArenaWindow {
  std::int64_t hwnd = 0;  // the system's window id (a Windows HWND, a macOS CGWindowID)
  int left = 0;           // screen coordinates (points on macOS)
  int top = 0;
  int width = 0;
  int height = 0;
  bool focused = false;  // the player is looking at the game
  std::string title;

  int right() const { return left + width; }
  int bottom() const { return top + height; }
  // "{width}x{height}": the key of the layout store and of the vision worker's window size.
  std::string size_key() const;

  bool operator==(const ArenaWindow&) const = default;
};

// ArenaWindow(hwnd=1, left=0, top=0, width=1920, height=1080, focused=True, title='MTGA'):
// the form the diagnostic report and the capture test print.
std::string to_string(const ArenaWindow& window);
std::ostream& operator<<(std::ostream& out, const ArenaWindow& window);

}  // namespace pellwyn::platform
