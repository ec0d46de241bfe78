/*
 * Spaces callers by moving one mutex-guarded start time forward.
 */
#include "net/pacer.h"

#include <algorithm>
#include <thread>

namespace pellwyn::net {

Pacer::Clock::time_point Pacer::wait() {
  Clock::time_point slot;
  {
    std::lock_guard lock(mutex_);
    // After an idle spell the clock wins, so unused slots never add up to a burst.
    slot = std::max(Clock::now(), next_);
    next_ = slot + gap_;
  }
  std::this_thread::sleep_until(slot);
  return slot;
}

std::chrono::milliseconds Pacer::gap() const {
  std::lock_guard lock(mutex_);
  return gap_;
}

void Pacer::set_gap(std::chrono::milliseconds gap) {
  std::lock_guard lock(mutex_);
  gap_ = gap;
}

}  // namespace pellwyn::net
