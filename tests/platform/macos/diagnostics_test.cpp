/*
 * Checks the labelled lines that diagnostic_lines builds from a window server, a permission object
 * and a GameWindowFinder. The fakes answer from plain fields that a test fills in before the call,
 * and the same server feeds both the finder and the report, so the rectangle and the window lists
 * describe one state. One test compares a full report line by line; the other makes the sources
 * fail and checks that a group gives its reason while the lines after it still come out.
 */
#include "platform/macos/diagnostics.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pellwyn::platform::macos {
namespace {

struct Server : WindowServer {
  // No value means the listing failed and makes the window lines unavailable. A present but empty
  // vector is a valid answer and gives lines that say "none".
  std::optional<std::vector<WindowInfo>> all, shown;
  std::vector<ScreenRect> screens{{0, 0, 1800, 1169}};
  bool displays_fail = false;
  std::optional<std::vector<WindowInfo>> all_windows() override { return all; }
  std::optional<std::vector<WindowInfo>> on_screen_windows() override { return shown; }
  std::vector<ScreenRect> displays() override {
    // The exception's text ends up in the report, in the parentheses after "unavailable".
    if (displays_fail) throw std::runtime_error("no displays");
    return screens;
  }
  FrontApp frontmost_app() override { return {600, "Terminal"}; }
  std::int64_t own_pid() override { return 900; }
};

struct Permission : PermissionCalls {
  // False is reported as not granted, but no answer at all is reported as granted.
  std::optional<bool> granted = false;
  std::optional<bool> preflight() override { return granted; }
  std::optional<bool> request() override { return false; }
  bool qt_draws_through_cocoa() override { return false; }
  bool ask(const PermissionPrompt&) override { return false; }
  bool open_url(std::string_view) override { return false; }
  void run_open(std::string_view) override {}
};

using Lines = std::vector<std::pair<std::string, std::string>>;

TEST(MacDiagnostics, ReportsTheGameTheOverlayAndTheDisplays) {
  Server server;
  // Names are cut to 30 characters. The splash title below keeps 30 characters too, although they
  // take 33 bytes in UTF-8, because É needs two and the curly apostrophe three.
  const WindowInfo game{"MTGA", 500,  42,  "MTGA main window that has a long title",
                        0,      true, 1.0, {1747, 0, 1800, 1169}};
  const WindowInfo overlay{"Pellwyn", 800, 50, "", 1000, true, 0.5, {1400, 72, 320, 700}};
  const WindowInfo ours{"Pellwyn", 900, 51, "", 0, false, 1.0, {0, 0, 10, 10}};
  // Names are cut by characters, never inside one.
  const WindowInfo splash{"MTGA", 500,   43,  "Écran d’accueil de Magic: The Gathering",
                          3,      false, 1.0, {0, 0, 150, 150}};
  const WindowInfo terminal{"Terminal", 600, 60, "", 0, true, 1.0, {0, 0, 900, 700}};
  server.all = {{game, splash, overlay, ours, terminal}};
  // The "windows" and "owners" lines come from this list, while "arena windows" and "all owners"
  // use the full one, so the off-screen splash is still described.
  server.shown = {{game, overlay, terminal}};
  Permission permission;
  GameWindowFinder finder(server);
  const Lines lines = diagnostic_lines(
      {std::nullopt, "13.6.1", false, "macOS 14 or later is needed for ScreenCaptureKit"}, server,
      permission, finder);
  // The game's centre is at 1747 + 900 = 2647, past the display's right edge at 1800, hence "on a
  // display: False". Pid 800 is left out of the last line because its window sits on layer 1000,
  // not 0.
  EXPECT_EQ(lines,
            (Lines{{"bundle", "not running from a .app (source checkout)"},
                   {"macos", "13.6.1"},
                   {"capture api",
                    "legacy CGWindowListCreateImage (macOS 14 or later is needed "
                    "for ScreenCaptureKit)"},
                   {"capture", "NOT granted (enable in Screen Recording, then relaunch)"},
                   {"frontmost", "Terminal (pid 600)"},
                   {"windows", "3 on screen"},
                   {"owners", "MTGA, Pellwyn, Terminal"},
                   {"arena windows",
                    "MTGA layer=0 bounds=(1747, 0, 1800, 1169) on_screen=True "
                    "name='MTGA main window that has a lo'; MTGA layer=3 bounds=(0, 0, 150, 150) "
                    "on_screen=False name='Écran d’accueil de Magic: The '"},
                   {"all owners", "MTGA, Pellwyn, Terminal"},
                   {"pellwyn windows",
                    "layer=1000 bounds=(1400, 72, 320, 700) on_screen=True "
                    "alpha=0.5"},
                   {"displays", "(0, 0, 1800, 1169)"},
                   {"arena rect", "(1747, 0, 1800, 1169) on a display: False; focused=False"},
                   {"apps on active space", "500, 600"}}));
}

TEST(MacDiagnostics, FailedGroupsSayWhyInPlaceOfTheirLines) {
  Server server;
  Permission permission;
  permission.granted = std::nullopt;
  GameWindowFinder finder(server);
  // Without a list, everything from "owners" to "arena rect" gives way to the single "windows"
  // line, but the last line is still printed.
  const Lines no_list =
      diagnostic_lines({"/Applications/Pellwyn.app", "", true, ""}, server, permission, finder);
  EXPECT_EQ(no_list, (Lines{{"bundle", "/Applications/Pellwyn.app"},
                            {"macos", "unknown"},
                            {"capture api", "ScreenCaptureKit"},
                            {"capture", "granted"},
                            {"frontmost", "Terminal (pid 600)"},
                            {"windows", "unavailable (the window list is empty)"},
                            {"apps on active space", "none"}}));

  server.all = server.shown = std::vector<WindowInfo>{};
  server.displays_fail = true;
  const Lines no_displays = diagnostic_lines({}, server, permission, finder);
  EXPECT_EQ(no_displays[7].second,
            "none -- Arena is not running, or its process has a name this does not recognise");
  EXPECT_EQ(no_displays[9].second, "none (Pellwyn is not running, or has no windows up)");
  // Index 10 holds "displays" in a full report. When the display query throws, that line and the
  // rectangle's are replaced by this one.
  EXPECT_EQ(no_displays[10],
            (std::pair<std::string, std::string>{"arena rect", "unavailable (no displays)"}));
}

}  // namespace
}  // namespace pellwyn::platform::macos
