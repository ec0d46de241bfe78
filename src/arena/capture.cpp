#include "arena/capture.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>

namespace pellwyn::arena {

namespace {

platform::Rect window_rect(const platform::ArenaWindow& arena) {
  return {arena.left, arena.top, arena.width, arena.height};
}

// Qt's own desktop grab. Screen coordinates are taken as Qt's virtual-desktop coordinates: the
// screen holding the rectangle's top-left corner is grabbed relative to its own origin.
class QtScreenGrabber : public ScreenRegionGrabber {
 public:
  std::optional<QImage> grab(const platform::Rect& rect) override {
    if (rect.width <= 0 || rect.height <= 0) return std::nullopt;
    QScreen* screen = QGuiApplication::screenAt(QPoint(rect.left, rect.top));
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    const QPoint origin = screen->geometry().topLeft();
    const QPixmap shot = screen->grabWindow(0, rect.left - origin.x(), rect.top - origin.y(),
                                            rect.width, rect.height);
    if (shot.isNull()) return std::nullopt;
    return shot.toImage();
  }
};

// The frame as RGB: whatever layout the grab came in (blue-green-red-alpha from a screen),
// alpha dropped and channels in red-green-blue order. A null image is no frame.
std::optional<vision::RgbImage> to_frame(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  return vision::from_qimage(image);
}

}  // namespace

std::unique_ptr<ScreenRegionGrabber> open_qt_screen_grabber() {
  const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return nullptr;
  // Qt's screens belong to the application's thread, which deletes them when a monitor goes;
  // another thread (the vision worker's) cannot use them safely at all.
  if (QThread::currentThread() != app->thread()) return nullptr;
  // These platforms draw into memory: a "screen" grab would show only the program's own windows.
  const QString platform = QGuiApplication::platformName();
  if (platform == u"offscreen" || platform == u"minimal") return nullptr;
  if (!QGuiApplication::primaryScreen()) return nullptr;
  return std::make_unique<QtScreenGrabber>();
}

ScreenGrabber::ScreenGrabber(platform::Backend& backend, RegionGrabberFactory open_region)
    : backend_(backend), open_region_(std::move(open_region)) {}

ScreenGrabber::~ScreenGrabber() { close(); }

std::optional<vision::RgbImage> ScreenGrabber::grab(const platform::ArenaWindow& arena) {
  if (window_id_ != arena.hwnd) {
    window_id_ = arena.hwnd;
    can_print_.reset();
  }
  if (can_print_ != false) {
    if (auto shot = backend_.capture_window(arena); shot && !shot->image.isNull()) {
      last_rect_ = shot->rect;
      can_print_ = true;
      return to_frame(shot->image);
    }
    // Only a window id whose very first attempt failed is written off; one that has worked
    // before sends just this frame to the fallback.
    if (!can_print_.has_value()) can_print_ = false;
  }
  return grab_region(arena);
}

std::optional<vision::RgbImage> ScreenGrabber::grab_region(const platform::ArenaWindow& arena) {
  const platform::Rect rect = window_rect(arena);
  last_rect_ = rect;
  if (backend_.offers_capture_region()) {
    const auto image = backend_.capture_region(rect);
    return image ? to_frame(*image) : std::nullopt;
  }
  if (!region_ && open_region_) region_ = open_region_();
  if (!region_) return std::nullopt;
  const auto image = region_->grab(rect);
  return image ? to_frame(*image) : std::nullopt;
}

void ScreenGrabber::close() { region_.reset(); }

}  // namespace pellwyn::arena
