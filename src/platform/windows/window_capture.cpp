/*
 * Has GDI draw into a bitmap in our own memory, then packs the pixels as RGB. Both captures share
 * PrintTarget and to_rgb: a window is drawn by PrintWindow, a screen region is copied by BitBlt.
 * The window path goes on to refuse a flat image and to cut out the client area.
 */
#include "platform/windows/window_capture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pellwyn::windows {

namespace {

// Device contexts and the bitmap, released in the reverse order of taking them. The bitmap is a
// top-down 32-bit DIB section: the window prints straight into memory we can read, without a
// copy through the display driver.
class PrintTarget {
 public:
  // Stops at the first step that fails and leaves the later members null. The pixel pointer is set
  // only once the bitmap exists, so ready() answers for the whole chain, and the destructor
  // releases just what was taken.
  PrintTarget(HWND hwnd, int width, int height) : hwnd_(hwnd), window_dc_(GetWindowDC(hwnd)) {
    if (!window_dc_) return;
    memory_dc_ = CreateCompatibleDC(window_dc_);
    if (!memory_dc_) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // negative: rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(window_dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap_) {
      bits_ = static_cast<const std::uint8_t*>(bits);
      previous_ = SelectObject(memory_dc_, bitmap_);
    }
  }
  ~PrintTarget() {
    // GDI does not delete a bitmap properly while it is selected into a context, so the earlier
    // object goes back in first.
    if (previous_) SelectObject(memory_dc_, previous_);
    if (bitmap_) DeleteObject(bitmap_);
    if (memory_dc_) DeleteDC(memory_dc_);
    if (window_dc_) ReleaseDC(hwnd_, window_dc_);
  }
  PrintTarget(const PrintTarget&) = delete;
  PrintTarget& operator=(const PrintTarget&) = delete;

  bool ready() const { return bits_ != nullptr; }
  HDC dc() const { return memory_dc_; }
  // The window's (or, for a null window, the screen's) own device context.
  HDC source_dc() const { return window_dc_; }
  // Blue, green, red and an unused byte per pixel, rows from the top.
  const std::uint8_t* bgrx() const { return bits_; }

 private:
  HWND hwnd_;
  HDC window_dc_ = nullptr;
  HDC memory_dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  const std::uint8_t* bits_ = nullptr;
};

// Rows of 32-bit pixels need no padding, so the image is read as one unbroken run. The bytes 10,
// 20, 30, 0 become 30, 20, 10.
void to_rgb(const std::uint8_t* in, std::size_t pixels, std::vector<std::uint8_t>& rgb) {
  rgb.resize(pixels * 3);
  std::uint8_t* out = rgb.data();
  for (std::size_t i = 0; i < pixels; ++i, in += 4, out += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  }
}

}  // namespace

// One pass: the mean of the squares less the square of the mean. Half black and half white gives
// 32512.5 - 16256.25, whose root is 127.5; no pixels give 0.
double grey_deviation(const std::vector<std::uint8_t>& rgb) {
  const std::size_t n = rgb.size() / 3;
  if (n == 0) return 0.0;
  double sum = 0.0, squares = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double grey = 0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2];
    sum += grey;
    squares += grey * grey;
  }
  const double mean = sum / double(n);
  // Rounding can push the variance of a uniform image just below zero, where the root would be
  // NaN.
  return std::sqrt(std::max(0.0, squares / double(n) - mean * mean));
}

std::optional<CapturedFrame> capture_screen_region(int left, int top, int width, int height) {
  if (width <= 0 || height <= 0) return std::nullopt;
  CapturedFrame frame{width, height, {}, left, top};
  // A null window stands for the whole screen.
  PrintTarget target(nullptr, width, height);
  if (!target.ready()) return std::nullopt;
  const HDC screen = target.source_dc();
  // CAPTUREBLT brings layered windows into the copy as well.
  if (!BitBlt(target.dc(), 0, 0, width, height, screen, left, top, SRCCOPY | CAPTUREBLT))
    return std::nullopt;
  GdiFlush();
  to_rgb(target.bgrx(), std::size_t(width) * std::size_t(height), frame.rgb);
  return frame;
}

std::optional<CapturedFrame> capture_window(HWND hwnd) {
  if (!hwnd) return std::nullopt;
  RECT window{}, client{};
  POINT origin{0, 0};
  if (!GetWindowRect(hwnd, &window) || !GetClientRect(hwnd, &client) ||
      !ClientToScreen(hwnd, &origin))
    return std::nullopt;
  const int width = window.right - window.left, height = window.bottom - window.top;
  // A client rectangle starts at 0, 0, so its right and bottom are the size; its place on the
  // screen comes from ClientToScreen.
  const int client_width = client.right, client_height = client.bottom;
  if (width < MIN_CAPTURE_SIDE || height < MIN_CAPTURE_SIDE || client_width < MIN_CAPTURE_SIDE ||
      client_height < MIN_CAPTURE_SIDE)
    return std::nullopt;

  CapturedFrame whole{width, height, {}, window.left, window.top};
  {
    // The block ends the target's life once the pixels are copied, so no GDI objects are held
    // during the checks and the crop.
    PrintTarget target(hwnd, width, height);
    if (!target.ready() || !PrintWindow(hwnd, target.dc(), PW_RENDERFULLCONTENT))
      return std::nullopt;
    GdiFlush();  // drawing into a DIB section may be batched
    to_rgb(target.bgrx(), std::size_t(width) * std::size_t(height), whole.rgb);
  }
  if (grey_deviation(whole.rgb) < 2.0) return std::nullopt;

  const int dx = origin.x - window.left, dy = origin.y - window.top;
  // This also keeps the row copies below within the image. A window at 100, 100 with its client
  // area at 108, 131 gives dx = 8, dy = 31; a 1280 x 1000 client area then fits a 1296 x 1039
  // window, and row y starts at pixel (31 + y) * 1296 + 8.
  if (dx < 0 || dy < 0 || dx + client_width > width || dy + client_height > height) return whole;
  CapturedFrame inside{client_width, client_height, {}, origin.x, origin.y};
  inside.rgb.resize(std::size_t(client_width) * std::size_t(client_height) * 3);
  for (int y = 0; y < client_height; ++y)
    std::memcpy(inside.rgb.data() + std::size_t(y) * std::size_t(client_width) * 3,
                whole.rgb.data() + (std::size_t(dy + y) * std::size_t(width) + std::size_t(dx)) * 3,
                std::size_t(client_width) * 3);
  return inside;
}

}  // namespace pellwyn::windows
