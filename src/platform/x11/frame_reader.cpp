#include "platform/x11/frame_reader.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/shm.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "core/logging.h"

namespace pellwyn::platform::x11 {

namespace {

logging::RepeatGate& gate() {
  static logging::RepeatGate g;
  return g;
}

}  // namespace

ConvertedFrame convert_bgrx(const std::uint8_t* pixels, int width, int height, int stride) {
  ConvertedFrame out;
  out.image = QImage(width, height, QImage::Format_RGB888);
  std::uint64_t sum = 0, sum_sq = 0;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = pixels + std::size_t(y) * std::size_t(stride);
    std::uint8_t* dst = out.image.scanLine(y);
    std::uint32_t row_sum = 0;
    std::uint64_t row_sq = 0;
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
      const std::uint32_t b = src[0], g = src[1], r = src[2];
      dst[0] = std::uint8_t(r);
      dst[1] = std::uint8_t(g);
      dst[2] = std::uint8_t(b);
      // BT.601 grey in 1/256 steps; exact enough to tell a flat frame from a picture.
      const std::uint32_t grey = (77 * r + 150 * g + 29 * b) >> 8;
      row_sum += grey;
      row_sq += grey * grey;
    }
    sum += row_sum;
    sum_sq += row_sq;
  }
  const double n = double(width) * double(height);
  if (n > 0) {
    const double mean = double(sum) / n;
    out.grey_stddev = std::sqrt(std::max(0.0, double(sum_sq) / n - mean * mean));
  }
  return out;
}

FrameReader::FrameReader(Session& session) : s_(session), shm_usable_(session.has_shm()) {}

FrameReader::~FrameReader() {
  if (shm_addr_) shmdt(shm_addr_);
}

void FrameReader::drop_shm() {
  if (!shm_addr_) return;
  xcb_shm_detach(s_.c(), segment_);
  shmdt(shm_addr_);
  shm_addr_ = nullptr;
  shm_size_ = 0;
}

bool FrameReader::ensure_shm(std::size_t bytes) {
  if (!shm_usable_) return false;
  if (shm_addr_ && shm_size_ >= bytes) return true;
  drop_shm();
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) {
    shm_usable_ = false;
    return false;
  }
  void* addr = shmat(id, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    shmctl(id, IPC_RMID, nullptr);
    shm_usable_ = false;
    return false;
  }
  const std::uint32_t segment = xcb_generate_id(s_.c());
  Reply<xcb_generic_error_t> error(
      xcb_request_check(s_.c(), xcb_shm_attach_checked(s_.c(), segment, std::uint32_t(id), 0)));
  // Marked for removal once both sides are attached: it goes away with the last user.
  shmctl(id, IPC_RMID, nullptr);
  if (error) {
    // A remote display cannot see our memory: the pixels come in the replies from now on.
    shmdt(addr);
    shm_usable_ = false;
    qCWarning(logging::platform()) << "the X server cannot share memory with us (error"
                                   << error->error_code << "); frames come over the connection";
    return false;
  }
  segment_ = segment;
  shm_addr_ = addr;
  shm_size_ = bytes;
  return true;
}

std::optional<ConvertedFrame> FrameReader::read(xcb_drawable_t drawable, int x, int y, int width,
                                                int height) {
  const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
  if (ensure_shm(bytes)) {
    Reply<xcb_generic_error_t> error;
    xcb_generic_error_t* raw = nullptr;
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        s_.c(),
        xcb_shm_get_image(s_.c(), drawable, std::int16_t(x), std::int16_t(y), std::uint16_t(width),
                          std::uint16_t(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
        &raw));
    error.reset(raw);
    if (!reply || (reply->depth != 24 && reply->depth != 32) || reply->size < bytes)
      return std::nullopt;
    return convert_bgrx(static_cast<const std::uint8_t*>(shm_addr_), width, height, width * 4);
  }
  xcb_generic_error_t* raw = nullptr;
  Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(
      s_.c(),
      xcb_get_image(s_.c(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, std::int16_t(x), std::int16_t(y),
                    std::uint16_t(width), std::uint16_t(height), ~0u),
      &raw));
  Reply<xcb_generic_error_t> error(raw);
  if (!reply || (reply->depth != 24 && reply->depth != 32) ||
      std::size_t(xcb_get_image_data_length(reply.get())) < bytes)
    return std::nullopt;
  return convert_bgrx(xcb_get_image_data(reply.get()), width, height, width * 4);
}

bool FrameReader::redirect(xcb_window_t window) {
  if (redirected_ == window) return true;
  if (redirected_ != XCB_WINDOW_NONE) {
    // The old window may be gone already; its error is of no interest.
    Reply<xcb_generic_error_t>(
        xcb_request_check(s_.c(), xcb_composite_unredirect_window_checked(
                                      s_.c(), redirected_, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    redirected_ = XCB_WINDOW_NONE;
  }
  Reply<xcb_generic_error_t> error(xcb_request_check(
      s_.c(),
      xcb_composite_redirect_window_checked(s_.c(), window, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
  if (error) {
    if (gate().allow("redirect"))
      qCWarning(logging::platform())
          << "could not redirect the game window (X error" << error->error_code << ")";
    return false;
  }
  redirected_ = window;
  // The off-screen copy starts as what the screen showed, overlays and all: ask the game to
  // draw itself again.
  xcb_clear_area(s_.c(), 1, window, 0, 0, 0, 0);
  xcb_flush(s_.c());
  return true;
}

std::optional<WindowCapture> FrameReader::window(const ArenaWindow& arena) {
  if (!s_.has_composite() || arena.hwnd <= 0) return std::nullopt;
  const auto window = xcb_window_t(arena.hwnd);
  const bool fresh = redirected_ != window;
  if (!redirect(window)) return std::nullopt;

  std::optional<Shot> shot = read_window(window);
  // A blank first frame says nothing about the window yet, and the caller writes off window
  // capture for a window whose first frame fails: wait for the game's redraw.
  for (int waited = 0;
       fresh && shot && shot->frame.grey_stddev < FLAT_FRAME_STDDEV && waited < REDRAW_WAIT_MS;
       waited += REDRAW_POLL_MS) {
    std::this_thread::sleep_for(std::chrono::milliseconds(REDRAW_POLL_MS));
    shot = read_window(window);
  }
  // An unmapped (minimised) window has no pixmap; it stays redirected for when it comes back.
  if (!shot || shot->frame.grey_stddev < FLAT_FRAME_STDDEV) return std::nullopt;
  return WindowCapture{std::move(shot->frame.image), shot->rect};
}

std::optional<FrameReader::Shot> FrameReader::read_window(xcb_window_t window) {
  // The window may have moved or changed size since the tracker saw it: ask again, together
  // with naming its current off-screen pixmap (a new one is made at every resize).
  const xcb_pixmap_t pixmap = xcb_generate_id(s_.c());
  const auto name_cookie = xcb_composite_name_window_pixmap_checked(s_.c(), window, pixmap);
  const auto geometry_cookie = xcb_get_geometry(s_.c(), window);
  const auto origin_cookie = xcb_translate_coordinates(s_.c(), window, s_.root(), 0, 0);
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(s_.c(), geometry_cookie, nullptr));
  Reply<xcb_translate_coordinates_reply_t> origin(
      xcb_translate_coordinates_reply(s_.c(), origin_cookie, nullptr));
  Reply<xcb_generic_error_t> name_error(xcb_request_check(s_.c(), name_cookie));
  std::optional<Shot> shot;
  if (geometry && origin && !name_error && geometry->width >= 1 && geometry->height >= 1) {
    // The pixmap holds the border too; the contents start inside it.
    const int border = geometry->border_width;
    if (auto frame = read(pixmap, border, border, geometry->width, geometry->height))
      shot = Shot{std::move(*frame),
                  Rect{origin->dst_x, origin->dst_y, geometry->width, geometry->height}};
  }
  if (!name_error) xcb_free_pixmap(s_.c(), pixmap);
  return shot;
}

std::optional<QImage> FrameReader::region(const Rect& rect) {
  if (rect.width <= 0 || rect.height <= 0) return std::nullopt;
  auto frame = read(s_.root(), rect.left, rect.top, rect.width, rect.height);
  if (!frame) return std::nullopt;
  return std::move(frame->image);
}

}  // namespace pellwyn::platform::x11
