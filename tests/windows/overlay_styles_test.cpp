#include "platform/windows/overlay_styles.h"

#include <gtest/gtest.h>

#include "win32_test_util.h"

using namespace pellwyn;
using pellwyn::test::TestWindow;

namespace {

LONG ex_style(HWND hwnd) { return GetWindowLongW(hwnd, GWL_EXSTYLE); }

}  // namespace

TEST(OverlayStyles, ClickThroughOnAndOff) {
  TestWindow panel(L"panel", 10, 10, 300, 200);
  windows::set_click_through(panel.hwnd(), true);
  EXPECT_EQ(ex_style(panel.hwnd()) & (WS_EX_LAYERED | WS_EX_TRANSPARENT),
            WS_EX_LAYERED | WS_EX_TRANSPARENT);
  windows::set_click_through(panel.hwnd(), false);
  EXPECT_EQ(ex_style(panel.hwnd()) & (WS_EX_LAYERED | WS_EX_TRANSPARENT), WS_EX_LAYERED);
}

// The stamp overlay: topmost, never activated, and a click on it lands on the window below.
TEST(OverlayStyles, ClickThroughOverlay) {
  TestWindow below(L"below", 10, 10, 300, 200);
  TestWindow stamps(L"stamps", 10, 10, 300, 200);
  SetLayeredWindowAttributes(stamps.hwnd(), 0, 255, LWA_ALPHA);
  windows::make_clickthrough(stamps.hwnd());
  const LONG wanted =
      WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TOPMOST;
  EXPECT_EQ(ex_style(stamps.hwnd()) & wanted, wanted);
  EXPECT_TRUE(IsWindowVisible(stamps.hwnd()));
  POINT inside{0, 0};
  ClientToScreen(stamps.hwnd(), &inside);
  inside.x += 150;
  inside.y += 100;
  EXPECT_EQ(WindowFromPoint(inside), below.hwnd());
}

// Wine has no capture exclusion: the call fails there as on Windows older than 10 2004, which
// the program treats as "the stamps may be in the frames".
TEST(OverlayStyles, ExcludedFromCaptureWhereSupported) {
  TestWindow panel(L"panel", 10, 10, 300, 200);
  const bool applied = windows::exclude_from_capture(panel.hwnd(), true);
  if (test::running_on_wine()) {
    EXPECT_FALSE(applied);
    return;
  }
  ASSERT_TRUE(applied);
  DWORD affinity = 0;
  ASSERT_TRUE(GetWindowDisplayAffinity(panel.hwnd(), &affinity));
  EXPECT_EQ(affinity, DWORD(WDA_EXCLUDEFROMCAPTURE));
  EXPECT_TRUE(windows::exclude_from_capture(panel.hwnd(), false));
  ASSERT_TRUE(GetWindowDisplayAffinity(panel.hwnd(), &affinity));
  EXPECT_EQ(affinity, DWORD(WDA_NONE));
}
