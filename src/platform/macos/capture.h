#pragma once
// Frames of the game window and of screen regions: ScreenCaptureKit first where the system has
// it, CoreGraphics otherwise or when it fails, and the reason of every failure kept for the
// capture test. Vision worker thread (or the only thread of the capture test); each
// ScreenCaptureKit request blocks that thread for at most SCK_TIMEOUT while its completion
// handler runs on a thread of the system's.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/arena_window.h"
#include "platform/macos/window_list.h"

namespace pellwyn::platform::macos {

using Clock = std::chrono::steady_clock;

// The longest wait for any ScreenCaptureKit completion handler.
inline constexpr Clock::duration SCK_TIMEOUT = std::chrono::seconds(3);
// How long a shareable-content listing is reused: asking costs tens of milliseconds.
inline constexpr Clock::duration CONTENT_MAX_AGE = std::chrono::seconds(5);
// Grey standard deviation below which a frame is flat: an unreadable window comes back blank.
inline constexpr double FLAT_DEVIATION = 2.0;
// Narrower or lower than this, a CoreGraphics window image is not a frame.
inline constexpr int MIN_CAPTURE_SIDE = 64;

// 8-bit RGB, rows from the top, tightly packed.
struct Frame {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
};

// A captured image's pixels as the system holds them: rows of blue, green, red, alpha bytes at
// `bytes_per_row`. Borrowed: the adapter releases the pixel copy once frame_from_bgra returns.
struct PixelView {
  int width = 0, height = 0;
  std::size_t bytes_per_row = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// A failure along a capture path; what() is the text the capture test shows.
class CaptureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The frame of a BGRA image. Throws CaptureError "the image has no pixel data" when the copy is
// empty or shorter than the image it claims to be.
Frame frame_from_bgra(const PixelView& pixels);
// Grey (BT.601) standard deviation of the frame's pixels; 0 for an empty frame.
double grey_deviation(const Frame& frame);
// "flat image (std 1.23) -- no Screen Recording permission, or the window is not on screen"
std::string flat_image_text(double deviation);

// One shareable-content listing: the window numbers and display frames it holds, in its order,
// and the system's object behind them for the screenshot calls.
struct ShareableContent {
  std::vector<std::int64_t> windows;
  std::vector<ScreenRect> displays;
  std::shared_ptr<void> native;
};

// Called once by a ScreenCaptureKit call, on any thread: a value, or nullopt and the system's
// error text.
template <class T>
using Completion = std::function<void(std::optional<T> value, std::string error)>;

// The capture calls of the system. Synchronous calls may throw std::exception with the system's
// error text; the asynchronous ones answer through their completion, which may never come.
class CaptureCalls {
 public:
  virtual ~CaptureCalls() = default;
  // The macOS major version; 0 when unknown.
  virtual int macos_major_version() = 0;
  // Loads ScreenCaptureKit; the error text when it cannot be loaded, nullopt when it is there.
  virtual std::optional<std::string> load_screencapturekit() = 0;
  // SCShareableContent excluding desktop windows, not limited to on-screen windows.
  virtual void request_shareable_content(Completion<ShareableContent> done) = 0;
  // One window of `content` (by index) through a desktop-independent filter, at width × height
  // pixels, cursor off.
  virtual void screenshot_window(const ShareableContent& content, std::size_t window, int width,
                                 int height, Completion<Frame> done) = 0;
  // The `source` rectangle (display points) of one display of `content`, no window excluded,
  // at width × height pixels, cursor off.
  virtual void screenshot_display(const ShareableContent& content, std::size_t display,
                                  const ScreenRect& source, int width, int height,
                                  Completion<Frame> done) = 0;
  // The description of one window (kCGWindowListOptionIncludingWindow); nullopt when it is no
  // longer listed.
  virtual std::optional<WindowInfo> describe_window(std::int64_t number) = 0;
  // CGWindowListCreateImage of one window, framing ignored, nominal resolution, opaque; nullopt
  // when it returned nothing.
  virtual std::optional<Frame> legacy_window_image(std::int64_t number) = 0;
  // CGWindowListCreateImage of a screen rectangle, on-screen windows, nominal resolution.
  virtual std::optional<Frame> legacy_region_image(const ScreenRect& rect) = 0;
  virtual Clock::time_point now() = 0;
};

struct WindowFrame {
  Frame frame;
  ScreenRect rect;  // the window's frame in points: the area the image spans
};

class WindowCapturer {
 public:
  // `timeout` bounds every wait for a completion handler (SCK_TIMEOUT but in tests).
  explicit WindowCapturer(CaptureCalls& calls, Clock::duration timeout = SCK_TIMEOUT)
      : calls_(calls), timeout_(timeout) {}

  // The game window's own contents and its frame; nullopt whenever it cannot be read, with the
  // reason in last_error().
  std::optional<WindowFrame> capture_window(const ArenaWindow& arena);
  // The screen inside `rect` as it is shown; nullopt when it cannot be read.
  std::optional<Frame> capture_region(const ScreenRect& rect);

  // Why the last capture failed; empty after a success.
  const std::string& last_error() const { return last_error_; }
  // Whether ScreenCaptureKit is used; a reason found once is kept and never retried.
  bool screencapturekit_usable();
  // Why ScreenCaptureKit is not used; empty while it is.
  const std::string& unavailable_reason() const { return unavailable_; }

 private:
  const ShareableContent& content(Clock::duration max_age);
  Frame sck_window(std::int64_t number, const ScreenRect& rect);
  std::optional<WindowFrame> legacy_window(std::int64_t number, const ScreenRect& rect);
  Frame sck_region(const ScreenRect& rect);
  // Records why the capture failed; gives the empty result to return.
  std::nullopt_t fail(std::string reason);

  CaptureCalls& calls_;
  const Clock::duration timeout_;
  std::string last_error_;
  std::string unavailable_;
  bool checked_ = false;
  std::optional<ShareableContent> content_;
  Clock::time_point content_asked_{};
};

}  // namespace pellwyn::platform::macos
