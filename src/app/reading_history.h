#pragma once
// Threads: the vision thread only (one history per loop).
//
// The vision loop's books on what it read: whether the picture moved since the last frame, how
// often the same reading came back, and whether the pack is still on screen. They let the loop
// skip all recognition while the picture is still and the reading settled, report each reading
// only a few times, and report the pack lost only after a few readings without it.
#include <optional>
#include <string>
#include <vector>

#include "vision/layout.h"

namespace pellwyn::app {

// Mean absolute thumbnail difference (grey levels) above which the picture counts as moved.
inline constexpr double MOTION_THRESHOLD = 1.5;
// Repeats after which a still screen is not examined again.
inline constexpr int SETTLED_READINGS = 3;
// Highest repeat count at which a reading is still reported.
inline constexpr int REPORTED_REPEATS = 2;
// Consecutive readings without a pack that end "on screen".
inline constexpr int MISSES_TO_LOSE = 3;

class ReadingHistory {
 public:
  // Nothing is watched: whatever shows next is read afresh, even a screen that never moved.
  // True when a pack was on screen, which now counts as lost.
  bool forget();
  // Keeps the frame's motion thumbnail; true when the picture moved since the last one.
  bool moved(std::vector<float> thumbnail);
  bool settled() const { return repeats_ >= SETTLED_READINGS; }
  int repeats() const { return repeats_; }

  // A frame without a pack: it breaks any run of repeats, so that a still screen after the pack
  // has gone is examined until the pack is reported lost. True when it is lost now.
  bool no_pack();
  // Books a reading of these names (none recognised: empty) at these rectangles.
  void note(const std::vector<std::string>& names, const std::vector<vision::Slot>& found);
  // After a reading without names: true when the pack is lost now.
  bool miss();
  // After a reading with names: the pack is on screen; true while it is still to be reported.
  bool seen();

 private:
  std::optional<std::vector<float>> thumbnail_;
  std::vector<std::string> last_names_;
  std::vector<vision::Slot> last_slots_;
  int repeats_ = 0;
  int misses_ = 0;
  bool on_screen_ = false;
};

}  // namespace pellwyn::app
