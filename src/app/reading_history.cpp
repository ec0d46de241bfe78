/*
 * Keeps two counters across frames, repeats and misses: note() books a reading and must run before
 * seen() or settled() judges it, while forget(), no_pack() and a changed reading restart the
 * repeats.
 */
#include "app/reading_history.h"

#include "vision/autocal.h"

namespace pellwyn::app {

bool ReadingHistory::forget() {
  repeats_ = 0;
  thumbnail_.reset();
  if (!on_screen_) return false;
  on_screen_ = false;
  misses_ = 0;
  return true;
}

bool ReadingHistory::moved(std::vector<float> thumbnail) {
  // The first frame has nothing to compare with and counts as moved.
  const bool moved =
      !thumbnail_ || vision::thumbnail_difference(thumbnail, *thumbnail_) > MOTION_THRESHOLD;
  thumbnail_ = std::move(thumbnail);
  return moved;
}

bool ReadingHistory::no_pack() {
  repeats_ = 0;
  return miss();
}

void ReadingHistory::note(const std::vector<std::string>& names,
                          const std::vector<vision::Slot>& found) {
  if (!names.empty() && names == last_names_ && vision::same_layout(found, last_slots_)) {
    ++repeats_;
    return;
  }
  repeats_ = 0;
  last_names_ = names;
  last_slots_ = found;
}

bool ReadingHistory::miss() {
  if (!on_screen_) return false;
  // With a limit of 3, two misses return false and the third reports the loss.
  if (++misses_ < MISSES_TO_LOSE) return false;
  on_screen_ = false;
  misses_ = 0;
  last_names_.clear();
  last_slots_.clear();
  return true;
}

bool ReadingHistory::seen() {
  misses_ = 0;
  on_screen_ = true;
  return repeats_ <= REPORTED_REPEATS;
}

}  // namespace pellwyn::app
