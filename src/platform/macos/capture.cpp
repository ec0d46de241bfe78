/*
 * Takes pictures of a window or a screen rectangle, trying ScreenCaptureKit first and CoreGraphics
 * when that throws or cannot be used. capture_window() and capture_region() are the entry points:
 * they turn exceptions from the helpers into an empty result and a text in last_error_.
 * Asynchronous system calls pass through await(), which makes them block with a time limit. The
 * listing of windows and displays is cached in content_ and shared by both kinds of capture, with
 * no lock around it, so a capturer must be used by one thread at a time.
 */
#include "platform/macos/capture.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>

namespace pellwyn::platform::macos {

namespace {

// Shared with the completion handler, which may come after the wait has given up on it (or
// never): the handler then only fills a record nobody reads any more.
template <class T>
struct Pending {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  std::optional<T> value;
  std::string error;
};

template <class T>
struct Answer {
  bool timed_out = false;
  std::optional<T> value;
  std::string error;
};

// Turns a callback call into a blocking one. The handler holds its own shared_ptr to the record,
// so a late answer still writes to live memory after this function has returned. The lock is taken
// only after start(), so a handler that runs inside start() does not deadlock, and the predicate
// then finds done already set.
template <class T, class Start>
Answer<T> await(Start start, Clock::duration timeout) {
  auto pending = std::make_shared<Pending<T>>();
  start(Completion<T>([pending](std::optional<T> value, std::string error) {
    std::lock_guard lock(pending->mutex);
    if (pending->done) return;
    pending->done = true;
    pending->value = std::move(value);
    pending->error = std::move(error);
    pending->answered.notify_all();
  }));
  std::unique_lock lock(pending->mutex);
  if (!pending->answered.wait_for(lock, timeout, [&] { return pending->done; })) return {true};
  return {false, std::move(pending->value), std::move(pending->error)};
}

std::optional<std::size_t> index_of(const std::vector<std::int64_t>& windows, std::int64_t number) {
  const auto it = std::find(windows.begin(), windows.end(), number);
  if (it == windows.end()) return std::nullopt;
  return std::size_t(it - windows.begin());
}

// Half-open on both axes, so displays side by side never both claim a point: with two displays
// 1440 wide, the first at 0, x = 1440 belongs to the second.
bool contains(const ScreenRect& d, double x, double y) {
  return d.left <= x && x < d.left + d.width && d.top <= y && y < d.top + d.height;
}

}  // namespace

Frame frame_from_bgra(const PixelView& pixels) {
  if (!pixels.data || pixels.size == 0) throw CaptureError("the image has no pixel data");
  const std::size_t w = std::size_t(std::max(0, pixels.width));
  const std::size_t h = std::size_t(std::max(0, pixels.height));
  // Rows may carry padding, but the last one need not: 2 x 3 pixels at 16 bytes per row need 16 *
  // 2 + 8 = 40 bytes, not 48.
  if (w == 0 || h == 0 || pixels.bytes_per_row < w * 4 ||
      pixels.size < pixels.bytes_per_row * (h - 1) + w * 4)
    throw CaptureError("the image's pixel data is shorter than the image");
  Frame frame{int(w), int(h), std::vector<std::uint8_t>(w * h * 3)};
  std::uint8_t* out = frame.rgb.data();
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* row = pixels.data + y * pixels.bytes_per_row;
    for (std::size_t x = 0; x < w; ++x, out += 3) {
      out[0] = row[4 * x + 2];
      out[1] = row[4 * x + 1];
      out[2] = row[4 * x];
    }
  }
  return frame;
}

// The variance is the mean of the squares minus the square of the mean, gathered in one pass. Half
// the pixels at grey 0 and half at 10 give 50 - 25 = 25, so a deviation of 5.
double grey_deviation(const Frame& frame) {
  const std::size_t n = frame.rgb.size() / 3;
  if (n == 0) return 0.0;
  double sum = 0.0, squares = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto* p = frame.rgb.data() + 3 * i;
    const double grey = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    sum += grey;
    squares += grey * grey;
  }
  const double mean = sum / double(n);
  // Rounding can push the variance of a one-colour frame just below zero; sqrt would then give
  // NaN, which the tests against FLAT_DEVIATION would let through.
  return std::sqrt(std::max(0.0, squares / double(n) - mean * mean));
}

std::string flat_image_text(double deviation) {
  char value[32];
  std::snprintf(value, sizeof value, "%.2f", deviation);
  return std::string("flat image (std ") + value +
         ") -- no Screen Recording permission, or the window is not on screen";
}

bool WindowCapturer::screencapturekit_usable() {
  if (!checked_) {
    // Set before the calls, so an exception from them also counts as the one check.
    checked_ = true;
    try {
      if (calls_.macos_major_version() < 14)
        unavailable_ = "macOS 14 or later is needed for ScreenCaptureKit";
      else if (const auto error = calls_.load_screencapturekit())
        unavailable_ = "ScreenCaptureKit unavailable: " + *error;
    } catch (const std::exception& e) {
      unavailable_ = std::string("ScreenCaptureKit unavailable: ") + e.what();
    }
  }
  return unavailable_.empty();
}

// nullopt_t converts to any std::optional, so window and region captures can both return this.
std::nullopt_t WindowCapturer::fail(std::string reason) {
  last_error_ = std::move(reason);
  return std::nullopt;
}

// Age is counted from when the listing was asked for, not from when it arrived. A max_age of zero
// always asks again, as no age is below it. The reference points into content_, so the next
// refresh replaces what it shows; a failed request throws and leaves the old listing in place.
const ShareableContent& WindowCapturer::content(Clock::duration max_age) {
  const Clock::time_point asked = calls_.now();
  if (content_ && asked - content_asked_ < max_age) return *content_;
  auto answer = await<ShareableContent>(
      [&](Completion<ShareableContent> done) { calls_.request_shareable_content(std::move(done)); },
      timeout_);
  if (answer.timed_out) throw CaptureError("shareable content unavailable: no answer in time");
  if (!answer.value)
    throw CaptureError("shareable content unavailable: " +
                       (answer.error.empty() ? std::string("empty answer") : answer.error));
  content_ = std::move(answer.value);
  content_asked_ = asked;
  return *content_;
}

Frame WindowCapturer::sck_window(std::int64_t number, const ScreenRect& rect) {
  const ShareableContent* listed = &content(CONTENT_MAX_AGE);
  auto index = index_of(listed->windows, number);
  if (!index) {
    // A window that appeared since the cached listing: ask once more, now.
    listed = &content(Clock::duration::zero());
    // The new listing may be in another order, so the index is looked up again.
    index = index_of(listed->windows, number);
    if (!index) throw CaptureError("window " + std::to_string(number) + " is not shareable");
  }
  auto shot = await<Frame>(
      [&](Completion<Frame> done) {
        calls_.screenshot_window(*listed, *index, rect.width, rect.height, std::move(done));
      },
      timeout_);
  if (shot.timed_out) throw CaptureError("screenshot timed out");
  if (!shot.value) throw CaptureError("screenshot failed: " + shot.error);
  return std::move(*shot.value);
}

std::optional<WindowFrame> WindowCapturer::legacy_window(std::int64_t number,
                                                         const ScreenRect& rect) {
  try {
    auto image = calls_.legacy_window_image(number);
    if (!image) return fail("CGWindowListCreateImage returned nothing");
    // Size is tested before flatness, so a tiny image is reported as too small whatever its
    // contents.
    if (image->width < MIN_CAPTURE_SIDE || image->height < MIN_CAPTURE_SIDE)
      return fail("image too small (" + std::to_string(image->width) + "x" +
                  std::to_string(image->height) + ")");
    if (const double deviation = grey_deviation(*image); deviation < FLAT_DEVIATION)
      return fail(flat_image_text(deviation));
    last_error_.clear();
    return WindowFrame{std::move(*image), rect};
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

std::optional<WindowFrame> WindowCapturer::capture_window(const ArenaWindow& arena) {
  const std::int64_t number = arena.hwnd;
  if (number == 0) return fail("no window id");
  ScreenRect rect;
  try {
    const auto described = calls_.describe_window(number);
    if (!described) return fail("window " + std::to_string(number) + " no longer listed");
    rect = described->bounds;
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  if (screencapturekit_usable()) {
    try {
      Frame frame = sck_window(number, rect);
      // Blank from ScreenCaptureKit means no permission or a window off screen; CoreGraphics
      // would see the same, so it is not asked.
      if (const double deviation = grey_deviation(frame); deviation < FLAT_DEVIATION)
        return fail(flat_image_text(deviation));
      last_error_.clear();
      return WindowFrame{std::move(frame), rect};
    } catch (const std::exception& e) {
      last_error_ = std::string("window (sck): ") + e.what();
    }
  }
  return legacy_window(number, rect);
}

Frame WindowCapturer::sck_region(const ScreenRect& rect) {
  const ShareableContent& listed = content(CONTENT_MAX_AGE);
  if (listed.displays.empty()) throw CaptureError("no displays");
  // The display holding the centre serves the whole rectangle, even where that reaches onto
  // another; if none holds it, the first display is used. With a display at left 1440 and a
  // rectangle at left 1500, width 200, the centre is x = 1600 and source.left becomes 60.
  const double x = rect.left + rect.width / 2.0, y = rect.top + rect.height / 2.0;
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < listed.displays.size(); ++i) {
    if (contains(listed.displays[i], x, y)) {
      chosen = i;
      break;
    }
  }
  const ScreenRect& display = listed.displays[chosen];
  const ScreenRect source{rect.left - display.left, rect.top - display.top, rect.width,
                          rect.height};
  auto shot = await<Frame>(
      [&](Completion<Frame> done) {
        calls_.screenshot_display(listed, chosen, source, rect.width, rect.height, std::move(done));
      },
      timeout_);
  if (shot.timed_out) throw CaptureError("screenshot timed out");
  if (!shot.value) throw CaptureError("screenshot failed: " + shot.error);
  return std::move(*shot.value);
}

std::optional<Frame> WindowCapturer::capture_region(const ScreenRect& rect) {
  if (screencapturekit_usable()) {
    try {
      // Unlike a window, a region is not tested for flatness, so a one-colour area comes back as a
      // frame.
      Frame frame = sck_region(rect);
      last_error_.clear();
      return frame;
    } catch (const std::exception& e) {
      last_error_ = std::string("region (sck): ") + e.what();
    }
  }
  try {
    auto image = calls_.legacy_region_image(rect);
    if (!image) return fail("region: CGWindowListCreateImage returned nothing");
    last_error_.clear();
    return image;
  } catch (const std::exception& e) {
    return fail(std::string("region: ") + e.what());
  }
}

}  // namespace pellwyn::platform::macos
