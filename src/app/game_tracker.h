#pragma once
// Threads: UI thread only.
//
// Finds the game window four times a second while the overlay is shown, and says whether the
// game is installed for the landing state's launch button.
#include <QObject>
#include <QTimer>
#include <optional>

#include "platform/arena_window.h"

namespace pellwyn::platform {
class Backend;
}

namespace pellwyn::app {

// How long the answer to "is the game installed" is kept.
inline constexpr double INSTALLED_RECHECK_S = 5.0;

class GameTracker : public QObject {
  Q_OBJECT
 public:
  explicit GameTracker(platform::Backend& backend);

  void start();
  // Also forgets the game window: the overlay hidden sees none until it is shown again.
  void stop();
  // Looks for the game window now (what the timer does every 250 ms) and reports `ticked`.
  // Nothing happens while the tracker is stopped.
  void tick();

  const std::optional<platform::ArenaWindow>& arena() const { return arena_; }
  // Looking on disk four times a second would make the tracker expensive: the answer is kept
  // for a few seconds.
  bool installed();

 signals:
  void ticked();

 private:
  platform::Backend& backend_;
  QTimer timer_;
  std::optional<platform::ArenaWindow> arena_;
  bool installed_ = false;
  std::optional<double> installed_checked_at_;
};

// Seconds on the monotonic clock.
double monotonic_now();

}  // namespace pellwyn::app
