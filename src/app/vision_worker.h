#pragma once
// The vision loop: on a thread of its own it grabs frames of the game window, finds the pack's
// card rectangles, identifies the card in each and reports the reading to the UI thread. It is
// built to cost little when nothing changes: it idles outside a draft, skips all recognition
// while the picture is still and the reading settled, and reports each reading only a few times.
#include <QObject>
#include <QRect>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/reading_history.h"
#include "core/config.h"
#include "core/models.h"
#include "platform/arena_window.h"
#include "vision/imaging.h"
#include "vision/layout.h"

namespace pellwyn::arena {
class ScreenGrabber;
}
namespace pellwyn::data {
class Catalog;
}
namespace pellwyn::platform {
class Backend;
}

namespace pellwyn::app {

// What the game-window tracker hands the loop on every tick (UI thread). The loop takes a copy
// at the top of each pass.
struct VisionInputs {
  std::optional<platform::ArenaWindow> arena;  // none: the game has no window
  bool in_draft = false;
  int pack_size = 0;                // cards in the session's pack; 0 when it holds none
  std::vector<CardPtr> candidates;  // the session's pack, a fresh copy of the list
  // The stamps are up and nothing keeps them out of screen captures: a frame of the screen
  // region shows them over the cards.
  bool stamps_in_frames = false;
};

// Finds exactly `expected` card rectangles in a frame, or none.
using SlotFinder =
    std::function<std::optional<std::vector<vision::Slot>>(const vision::RgbImage&, int expected)>;

struct VisionOptions {
  double scan_interval_s = 1.0 / config::STAMP_SCAN_HZ;  // pause after a pass
  double idle_interval_s = 0.3;                          // pause while there is no draft to watch
  double settled_interval_s = 0.5;                       // pause once the reading is settled
  SlotFinder find_slots;                                 // empty: vision::detect_slots
};

// Pack size asked of the card finder when the session knows none.
inline constexpr int DEFAULT_PACK_SIZE = 15;
// Frames (and frame rectangles) smaller than this either way cannot show a readable pack.
inline constexpr int MIN_FRAME_SIDE = 64;
// How long the loop waits for the UI thread to hide the stamps before a frame, and then for the
// game to redraw what they covered.
inline constexpr double STAMP_HIDE_WAIT_S = 0.25;
inline constexpr double REPAINT_WAIT_S = 0.05;

// A QObject moved onto its own thread; the thread's started signal runs run(). It never touches
// the session or a window: everything leaves as queued signals, frame_rect before the pack it
// belongs to. The catalog and the backend are the caller's and outlive the thread.
class VisionWorker : public QObject {
  Q_OBJECT
 public:
  VisionWorker(data::Catalog& catalog, platform::Backend& backend, VisionOptions options = {});
  ~VisionWorker() override;

  // UI thread, every tracker tick. The whole record replaces the previous one.
  void set_inputs(VisionInputs inputs);
  // Any thread. The loop ends at the end of the current step (a grab in progress is finished).
  void stop();
  // Any thread: the answer to hide_stamps, once the stamps are off the screen.
  void stamps_hidden();

  // Repeats pass() until stopped; any error ends the loop for good with a status and a note in
  // the data directory. Closes the grabber and emits finished however it ends.
  void run();
  // One pass of the loop on the calling thread; returns the pause before the next, in seconds.
  // Errors propagate. run() is the only caller in the program.
  double pass();

 signals:
  void frame_rect(const QRect& rect);
  // Before and after a frame that must not show the stamps; every hide_stamps is followed by
  // show_stamps.
  void hide_stamps();
  void show_stamps();
  void pack(const std::vector<pellwyn::SlotMatch>& matches);
  void lost();
  void status(const QString& text);
  void finished();

 public:
  // Any thread: the inputs the next pass reads.
  VisionInputs inputs() const;

 private:
  void pause(double seconds);
  // A frame of the window, or none (the status says why).
  std::optional<vision::RgbImage> grab(const platform::ArenaWindow& window);
  // A frame taken while the stamps are hidden; none when they could not be hidden in time.
  std::optional<vision::RgbImage> grab_without_stamps(const platform::ArenaWindow& window);
  // Identifies the cards in the slots found and keeps the books on the reading.
  void read(const vision::RgbImage& frame, const std::vector<vision::Slot>& found,
            const std::vector<CardPtr>& known);
  bool art_known(const std::vector<Card>& candidates) const;
  // Reports what keeps the loop from reading the screen; an empty text means nothing does.
  // Only a change is reported.
  void set_problem(const std::string& text);

  data::Catalog& catalog_;
  platform::Backend& backend_;
  VisionOptions options_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;  // inputs_ and the pause's wake-up
  std::condition_variable wake_;
  VisionInputs inputs_;
  bool stamps_hidden_ = false;

  // The loop's own state, touched only by the thread that runs the passes.
  std::unique_ptr<arena::ScreenGrabber> grabber_;
  ReadingHistory history_;
  std::string problem_;
};

}  // namespace pellwyn::app
