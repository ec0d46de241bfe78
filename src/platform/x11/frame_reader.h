#pragma once
// Reads frames from the X server: the game window's own contents through Composite (the window
// is redirected off screen, so nothing lying over it, our overlay windows included, reaches the
// frame), or a screen region from the root window. Pixels travel through MIT-SHM when the server
// offers it (a local display), else in the reply itself.
//
// One reader belongs to one thread at a time (the vision worker). It never talks to the server
// when destroyed: the server frees a client's pixmaps, redirections and shared segments when the
// connection closes, and at exit the connection may already be gone.
#include <QImage>
#include <cstdint>
#include <optional>

#include "platform/arena_window.h"
#include "platform/backend.h"
#include "platform/x11/x11_session.h"

namespace pellwyn::platform::x11 {

// Below this grey standard deviation a frame is blank or black: nothing was read.
inline constexpr double FLAT_FRAME_STDDEV = 2.0;
// A window redirected just now starts on a new, empty off-screen copy that fills only when the
// game draws again; its first frame is read again this often, for at most this long, before the
// blank is believed.
inline constexpr int REDRAW_POLL_MS = 20;
inline constexpr int REDRAW_WAIT_MS = 500;

// Packed 32-bit pixels (blue, green, red, unused byte) to an RGB888 image, and the frame's grey
// standard deviation, in one pass.
struct ConvertedFrame {
  QImage image;
  double grey_stddev = 0;
};
ConvertedFrame convert_bgrx(const std::uint8_t* pixels, int width, int height, int stride);

class FrameReader {
 public:
  explicit FrameReader(Session& session);
  ~FrameReader();
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // The window's contents and the screen rectangle they cover; nullopt without Composite, when
  // the window is gone, has an unusual depth, or the frame is flat.
  std::optional<WindowCapture> window(const ArenaWindow& arena);
  // The screen rectangle as the monitor shows it (overlays included); nullopt on failure.
  std::optional<QImage> region(const Rect& rect);

 private:
  bool redirect(xcb_window_t window);
  // The redirected window's current off-screen copy and where it is on screen.
  struct Shot {
    ConvertedFrame frame;
    Rect rect;
  };
  std::optional<Shot> read_window(xcb_window_t window);
  // Raw pixels of a drawable's rectangle into `out`; false on failure.
  std::optional<ConvertedFrame> read(xcb_drawable_t drawable, int x, int y, int width, int height);
  bool ensure_shm(std::size_t bytes);
  void drop_shm();

  Session& s_;
  xcb_window_t redirected_ = XCB_WINDOW_NONE;
  bool shm_usable_;
  std::uint32_t segment_ = 0;
  void* shm_addr_ = nullptr;
  std::size_t shm_size_ = 0;
};

}  // namespace pellwyn::platform::x11
