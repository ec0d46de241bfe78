#pragma once
// The game window's own contents through PrintWindow, so windows lying on top of it (the
// program's overlays among them) are not in the frame. Plain Win32, no Qt: the pixels come back
// as tightly packed RGB rows for the adapter to wrap.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace pellwyn::windows {

// Narrower or lower than this, a window or its client area is not worth reading.
inline constexpr int MIN_CAPTURE_SIDE = 64;

struct CapturedFrame {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes, rows from the top
  // The screen rectangle the pixels cover.
  int left = 0, top = 0;
};

// The window's client area when it lies inside the printed image, else the whole window with
// the window's own rectangle. Nothing when the window cannot be read or the frame is flat (grey
// standard deviation below 2.0: a window that printed nothing comes back black).
std::optional<CapturedFrame> capture_window(HWND hwnd);

// The screen's pixels in the rectangle as they are shown (windows on top included), through the
// screen's own device context: no Qt screen object is involved, so any thread may call it.
// Nothing for an empty rectangle or when the screen cannot be read.
std::optional<CapturedFrame> capture_screen_region(int left, int top, int width, int height);

// Grey (BT.601) standard deviation of RGB pixels.
double grey_deviation(const std::vector<std::uint8_t>& rgb);

}  // namespace pellwyn::windows
