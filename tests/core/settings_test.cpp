/*
 * Checks how Settings reads stored JSON that may hold odd values, and that it writes back what it
 * was given. The table runs each stored document through one Settings object and compares five
 * readers at once, so a case also shows that one odd key leaves the other defaults alone. The last
 * test edits through setters and compares the whole JSON.
 */
#include "core/settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pellwyn {
namespace {

// What a hand-edited file may hold, and what each reader makes of it: never undefined, always
// a value the program can use.
struct Read {
  // Becomes the last part of the test's name, so it has to be unique and hold only letters, digits
  // or underscores.
  const char* name;
  Json stored;
  bool telemetry;
  std::optional<int> dx;
  double opacity;
  double screenshot_s;
  std::string key;
};

class SettingsRead : public ::testing::TestWithParam<Read> {};

TEST_P(SettingsRead, GivesAUsableValue) {
  const Read& c = GetParam();
  const Settings s(c.stored);
  EXPECT_EQ(s.telemetry_enabled(), c.telemetry);
  EXPECT_EQ(s.panel_dx(), c.dx);
  EXPECT_DOUBLE_EQ(s.panel_opacity(), c.opacity);
  EXPECT_DOUBLE_EQ(s.screenshot_seconds(), c.screenshot_s);
  EXPECT_EQ(s.key_settings(), c.key);
}

// Telemetry is on when the key is absent or the boolean true; 0, 1, null and text turn it off.
// Offsets lose their fraction (12.9 gives 12) and are cut to the limit on either side, since
// converting 1e300 straight to int is undefined. Opacity 0 or 7 falls back to 1.0 and a screenshot
// time of -5 to 60, while 1e12 is cut to the maximum. The one-letter text K is taken as the key;
// Ctrl and the number 5 give S.
INSTANTIATE_TEST_SUITE_P(
    HandEdited, SettingsRead,
    ::testing::Values(
        Read{"Empty", Json::object(), true, std::nullopt, 1.0, 60, "S"},
        Read{"NotAnObject", Json::array({1, 2}), true, std::nullopt, 1.0, 60, "S"},
        Read{"TelemetryTrue", {{"telemetry_enabled", true}}, true, std::nullopt, 1.0, 60, "S"},
        Read{"TelemetryZero", {{"telemetry_enabled", 0}}, false, std::nullopt, 1.0, 60, "S"},
        Read{"TelemetryNull", {{"telemetry_enabled", nullptr}}, false, std::nullopt, 1.0, 60, "S"},
        Read{"TelemetryText", {{"telemetry_enabled", "false"}}, false, std::nullopt, 1.0, 60, "S"},
        Read{"TelemetryOne", {{"telemetry_enabled", 1}}, false, std::nullopt, 1.0, 60, "S"},
        Read{"PlacedPanel", {{"panel_dx", 12.9}}, true, 12, 1.0, 60, "S"},
        Read{"HugeOffset", {{"panel_dx", 1e300}}, true, Settings::MAX_PANEL_OFFSET, 1.0, 60, "S"},
        Read{"HugeNegativeOffset",
             {{"panel_dx", -1e300}},
             true,
             -Settings::MAX_PANEL_OFFSET,
             1.0,
             60,
             "S"},
        Read{"OffsetAsText", {{"panel_dx", "12"}}, true, std::nullopt, 1.0, 60, "S"},
        Read{"OpacityZero", {{"panel_opacity", 0}}, true, std::nullopt, 1.0, 60, "S"},
        Read{"OpacityAbove", {{"panel_opacity", 7}}, true, std::nullopt, 1.0, 60, "S"},
        Read{"OpacityHalf", {{"panel_opacity", 0.5}}, true, std::nullopt, 0.5, 60, "S"},
        Read{"HugeScreenshot",
             {{"screenshot_seconds", 1e12}},
             true,
             std::nullopt,
             1.0,
             Settings::MAX_SCREENSHOT_SECONDS,
             "S"},
        Read{"NegativeScreenshot", {{"screenshot_seconds", -5}}, true, std::nullopt, 1.0, 60, "S"},
        Read{"ShortScreenshot", {{"screenshot_seconds", 2.5}}, true, std::nullopt, 1.0, 2.5, "S"},
        Read{"KeyLetter", {{"key_settings", "K"}}, true, std::nullopt, 1.0, 60, "K"},
        Read{"KeyWord", {{"key_settings", "Ctrl"}}, true, std::nullopt, 1.0, 60, "S"},
        Read{"KeyNumber", {{"key_settings", 5}}, true, std::nullopt, 1.0, 60, "S"}),
    [](const auto& info) { return std::string(info.param.name); });

// A save writes back what was loaded, unknown keys and odd values included; only what a setter
// changed is new.
TEST(Settings, KeepsWhatItDoesNotChange) {
  // Null, 0 and the text false are values the readers replace; writing the replacements back would
  // break the comparison below.
  const Json stored = {{"log_path", "/x/Player.log"},
                       {"panel_dx", nullptr},
                       {"panel_opacity", 0},
                       {"future_key", {{"nested", true}}},
                       {"telemetry_enabled", "false"}};
  Settings s(stored);
  EXPECT_EQ(s.json(), stored);
  s.set_panel_offset(40, -3);
  s.set_click_through(true);
  Json expected = stored;
  expected["panel_dx"] = 40;
  expected["panel_dy"] = -3;
  expected["click_through"] = true;
  EXPECT_EQ(s.json(), expected);
  EXPECT_EQ(s.panel_dy(), -3);
  EXPECT_TRUE(s.click_through());
}

}  // namespace
}  // namespace pellwyn
