#pragma once
// One frame of the game's client area per call: the window's own contents when the backend can
// read them, else a photograph of the screen area the window covers.
#include <QImage>
#include <functional>
#include <memory>
#include <optional>

#include "platform/backend.h"
#include "vision/imaging.h"

namespace pellwyn::arena {

// A desktop-rectangle screenshot. Opened once and reused for every frame; tied to the thread
// that created it.
class ScreenRegionGrabber {
 public:
  virtual ~ScreenRegionGrabber() = default;
  // The rectangle's pixels in any QImage format (32-bit blue-green-red-alpha from the screen);
  // nullopt when the screen cannot be read.
  virtual std::optional<QImage> grab(const platform::Rect& rect) = 0;
};
// Opens the system's screen-region grabber; nullptr when the system has none.
using RegionGrabberFactory = std::function<std::unique_ptr<ScreenRegionGrabber>()>;

// Qt's screen grab of the desktop. None when there is no Qt GUI application, its platform shows
// no real screen (offscreen, minimal), or the caller is not on the application's thread (the
// vision worker relies on the backend's own region grab instead).
std::unique_ptr<ScreenRegionGrabber> open_qt_screen_grabber();

// Created, used and closed on one thread (the vision worker's).
class ScreenGrabber {
 public:
  explicit ScreenGrabber(platform::Backend& backend = platform::backend(),
                         RegionGrabberFactory open_region = open_qt_screen_grabber);
  ~ScreenGrabber();
  ScreenGrabber(const ScreenGrabber&) = delete;
  ScreenGrabber& operator=(const ScreenGrabber&) = delete;

  // An RGB frame of the window, or nullopt when neither path yields one. Updates last_rect()
  // to the screen area the frame shows (the window's own rectangle when the fallback was used,
  // even if it yielded nothing).
  std::optional<vision::RgbImage> grab(const platform::ArenaWindow& arena);
  // The screen area of the latest frame; nullopt before the first grab.
  std::optional<platform::Rect> last_rect() const { return last_rect_; }
  // Whether window capture works for the current window id; nullopt while untried.
  std::optional<bool> can_print() const { return can_print_; }
  // Releases the screen-region grabber; safe to call more than once.
  void close();

 private:
  std::optional<vision::RgbImage> grab_region(const platform::ArenaWindow& arena);

  platform::Backend& backend_;
  RegionGrabberFactory open_region_;
  std::unique_ptr<ScreenRegionGrabber> region_;
  std::optional<bool> can_print_;
  std::optional<std::int64_t> window_id_;
  std::optional<platform::Rect> last_rect_;
};

}  // namespace pellwyn::arena
