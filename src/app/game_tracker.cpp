/*
 * Polls for the game window on a timer and signals after each look, whether or not a window was
 * found. The installed check stands apart from the timer: it runs when asked and caches its
 * answer.
 */
#include "app/game_tracker.h"

#include <chrono>

#include "arena/launch.h"
#include "arena/window.h"

namespace pellwyn::app {

double monotonic_now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

GameTracker::GameTracker(platform::Backend& backend) : backend_(backend) {
  timer_.setInterval(250);
  connect(&timer_, &QTimer::timeout, this, &GameTracker::tick);
}

void GameTracker::start() { timer_.start(); }

void GameTracker::stop() {
  timer_.stop();
  arena_.reset();
}

void GameTracker::tick() {
  // A direct call after stop() must not refill the window that stop() cleared.
  if (!timer_.isActive()) return;
  arena_ = arena::find_arena(backend_);
  emit ticked();
}

bool GameTracker::installed() {
  const double now = monotonic_now();
  if (!installed_checked_at_ || now - *installed_checked_at_ > INSTALLED_RECHECK_S) {
    installed_ = arena::is_arena_installed(backend_);
    installed_checked_at_ = now;
  }
  return installed_;
}

}  // namespace pellwyn::app
