#include "platform/windows/window_capture.h"

#include <gtest/gtest.h>

#include <chrono>

#include "win32_test_util.h"

using namespace pellwyn;
using pellwyn::test::TestWindow;

namespace {

// Client pixels that differ from the pattern.
int wrong_pixels(const windows::CapturedFrame& frame) {
  int wrong = 0;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const auto want = test::pattern_pixel(x, y);
      const std::uint8_t* got =
          &frame.rgb[(std::size_t(y) * std::size_t(frame.width) + std::size_t(x)) * 3];
      wrong += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
    }
  return wrong;
}

}  // namespace

// The client area cut out of the printed window, at its place on the screen. Under Wine a
// printed frame puts the client at the image's corner instead of inside the frame, so the
// pixels are compared only on Windows there; a window without a frame is exact everywhere.
TEST(WindowCapture, ClientPixelsAtTheirScreenRectangle) {
  for (const auto kind : {TestWindow::Kind::popup, TestWindow::Kind::framed}) {
    TestWindow window(L"capture", 50, 60, 300, 200, kind);
    const auto frame = windows::capture_window(window.hwnd());
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width, 300);
    ASSERT_EQ(frame->height, 200);
    POINT origin{0, 0};
    ClientToScreen(window.hwnd(), &origin);
    EXPECT_EQ(frame->left, origin.x);
    EXPECT_EQ(frame->top, origin.y);
    if (kind == TestWindow::Kind::popup || !test::running_on_wine()) {
      EXPECT_EQ(wrong_pixels(*frame), 0);
    }
  }
}

// Nothing to read: the caller then photographs the screen region instead.
TEST(WindowCapture, UnreadableWindowsGiveNothing) {
  TestWindow black(L"black", 50, 60, 300, 200, TestWindow::Kind::black);
  EXPECT_FALSE(windows::capture_window(black.hwnd()));
  TestWindow narrow(L"narrow", 50, 60, 63, 200, TestWindow::Kind::popup);
  EXPECT_FALSE(windows::capture_window(narrow.hwnd()));
  TestWindow just_wide_enough(L"narrow", 50, 60, 64, 200, TestWindow::Kind::popup);
  EXPECT_TRUE(windows::capture_window(just_wide_enough.hwnd()));
  EXPECT_FALSE(windows::capture_window(nullptr));
}

// The screen-region fallback reads the screen itself, whatever window shows there.
TEST(WindowCapture, ScreenRegionShowsTheWindowOnTop) {
  TestWindow window(L"region", 80, 90, 200, 120, TestWindow::Kind::popup);
  POINT origin{0, 0};
  ClientToScreen(window.hwnd(), &origin);
  // The screen shows the window's paint once the display has caught up with it.
  auto frame = windows::capture_screen_region(origin.x, origin.y, 200, 120);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (frame && wrong_pixels(*frame) != 0 && std::chrono::steady_clock::now() < deadline) {
    test::pump_messages();
    frame = windows::capture_screen_region(origin.x, origin.y, 200, 120);
  }
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->left, origin.x);
  EXPECT_EQ(frame->top, origin.y);
  ASSERT_EQ(frame->rgb.size(), std::size_t(200) * 120 * 3);
  EXPECT_EQ(wrong_pixels(*frame), 0);
  EXPECT_FALSE(windows::capture_screen_region(0, 0, 0, 10));
}
