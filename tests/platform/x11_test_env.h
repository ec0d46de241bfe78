#pragma once
// What the X test files share: the desktop the test binary started (null when it could not, with
// the reason), and input sent through XTest on Qt's own connection.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <string>

#include "x_desktop.h"

namespace pellwyn::platform::x11 {

extern testing::XDesktop* desktop;
extern std::string skip_reason;

#define REQUIRE_DESKTOP() \
  if (!desktop) GTEST_SKIP() << "no X desktop for this test: " << skip_reason

// One XTest event (key or button press or release, pointer motion), flushed at once.
void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0);
// The keyboard's keycode for a keysym; 0 when it has none.
xcb_keycode_t keycode(std::uint32_t keysym);

}  // namespace pellwyn::platform::x11
