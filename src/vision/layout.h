#pragma once
// One card's rectangle on screen as fractions of the game window (or of a frame of it), and the
// small store of layouts per window size kept in calibrations.json.
#include <string>
#include <vector>

namespace pellwyn::vision {

struct PixelRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PixelRect&) const = default;
};

// Resolution-free: the same slot is drawn on the overlay (sized to the window) and cut out of a
// frame (which may be larger or smaller) by multiplying with that surface's own size.
struct Slot {
  double x = 0, y = 0, w = 0, h = 0;

  // (x·width, y·height, w·width, h·height), each truncated toward zero.
  PixelRect pixel_rect(int width, int height) const;

  bool operator==(const Slot&) const = default;
};

// A two-row grid centred horizontally: ceil(n/2) slots on top, the rest below, reading order.
// Only used until the detector has read the real rectangles.
std::vector<Slot> default_slots(int n = 15);

// Same length and every coordinate of every pair strictly closer than `tol`: small enough that
// frame-to-frame jitter of a pixel or two passes, large enough that a real layout change does not.
bool same_layout(const std::vector<Slot>& a, const std::vector<Slot>& b, double tol = 0.004);

// The layout stored for this window size ("1920x1080"), else the "default" entry, else the
// default grid of n slots. A stored layout of fewer than 8 slots is ignored; one of 8 or more is
// returned whole whatever n is. A missing or unreadable store counts as empty. Reads the file
// on every call.
std::vector<Slot> load_slots(const std::string& size_key, int n = 15);

// Stores the layout under this window size and as the "default" entry. Throws
// std::runtime_error when the file cannot be written.
void save_slots(const std::string& size_key, const std::vector<Slot>& slots);

}  // namespace pellwyn::vision
