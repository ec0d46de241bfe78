/*
 * Runs OverlayWindows against a fake Cocoa whose single window is a plain struct of settings, so a
 * native call shows up as a changed field. A request goes from widget to native view to window
 * handle, and then sets the level, Space behaviour, capture sharing or mouse handling. Hiding from
 * capture also queues a step for the next event loop turn, which the fake stores until the test
 * runs it. The remaining tests cover the Space log: when it writes, the text of its lines and the
 * permissions of its file.
 */
#include "platform/macos/overlay_window.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/space_debug.h"
#include "support/temp_data_dir.h"

namespace pellwyn::platform::macos {
namespace {

// An NSWindow's state, shared by the handles the fake gives out.
struct WindowState {
  std::int64_t number = 77;
  bool visible = true;
  // The start values differ from what the overlay code sets (level 1000, behaviour 273, sharing 0,
  // no hiding on deactivate), so a setter that isn't called makes a test fail.
  long level = 0;
  unsigned long behavior = 0;
  long sharing = 1;
  bool hides = true;
  bool ignores_mouse = false;
  int ordered_front = 0;
  bool order_front_throws = false;
};

struct FakeWindow : NativeWindow {
  // In s(s) the first name is the member and the second the parameter. The member is a reference,
  // so what is set through a short-lived handle stays in the shared state.
  explicit FakeWindow(WindowState& s) : s(s) {}
  WindowState& s;
  std::string class_name() override { return "QNSWindow"; }
  std::int64_t number() override { return s.number; }
  bool visible() override { return s.visible; }
  long level() override { return s.level; }
  unsigned long collection_behavior() override { return s.behavior; }
  long sharing_type() override { return s.sharing; }
  bool hides_on_deactivate() override { return s.hides; }
  void set_level(long l) override { s.level = l; }
  void set_collection_behavior(unsigned long b) override { s.behavior = b; }
  void set_hides_on_deactivate(bool h) override { s.hides = h; }
  void set_sharing_type(long t) override { s.sharing = t; }
  void set_ignores_mouse_events(bool i) override { s.ignores_mouse = i; }
  void order_front_regardless() override {
    // Thrown before the counter goes up, so ordered_front counts successful calls only.
    if (s.order_front_throws) throw std::runtime_error("not allowed");
    ++s.ordered_front;
  }
};

struct FakeCocoa : CocoaWindows {
  std::string platform = "cocoa";
  std::uintptr_t view = 0x1000;
  bool has_window = true;
  WindowState state;
  std::vector<std::int64_t> on_screen;
  std::vector<std::function<void()>> later;
  // Counted in view_of alone, the first step towards a window handle, so zero means that no native
  // handle was asked for.
  int native_calls = 0;

  std::string qt_platform() override { return platform; }
  std::uintptr_t view_of(QWidget*) override {
    ++native_calls;
    return view;
  }
  std::string view_class(std::uintptr_t) override { return "QNSView"; }
  std::unique_ptr<NativeWindow> window_of(std::uintptr_t) override {
    if (!has_window) return nullptr;
    return std::make_unique<FakeWindow>(state);
  }
  // Nothing runs by itself: the test calls the stored step, which lets it change the window in
  // between.
  void next_turn(QWidget*, std::function<void()> step) override { later.push_back(step); }
  std::vector<std::int64_t> on_screen_window_numbers() override { return on_screen; }
};

// There is no object behind this pointer. The fake ignores it, and the code under test may only
// pass it on, never dereference it.
QWidget* const WIDGET = reinterpret_cast<QWidget*>(0x1);

struct Overlay : ::testing::Test {
  // The order matters: members are built from top to bottom, and windows is constructed from the
  // two above it.
  FakeCocoa cocoa;
  SpaceLog quiet{"", "/nonexistent"};
  OverlayWindows windows{cocoa, quiet};
};

TEST_F(Overlay, TreatmentFloatsTheWindowOverEverySpace) {
  windows.refresh_overlay(WIDGET);
  EXPECT_EQ(cocoa.state.level, 1000);
  EXPECT_EQ(cocoa.state.behavior, 273u);
  EXPECT_FALSE(cocoa.state.hides);
  EXPECT_EQ(cocoa.state.ordered_front, 1);

  cocoa.state.visible = false;
  windows.refresh_overlay(WIDGET);
  EXPECT_EQ(cocoa.state.ordered_front, 1);  // a hidden window is not brought up

  cocoa.state.visible = true;
  // A failure to bring the window up must not escape or cost the other settings. The level is put
  // back to 0 so that the 1000 below can only come from this call.
  cocoa.state.order_front_throws = true;
  cocoa.state.level = 0;
  windows.refresh_overlay(WIDGET);
  EXPECT_EQ(cocoa.state.level, 1000);
}

TEST_F(Overlay, HiddenFromCaptureNowAndOnceMoreNextTurn) {
  EXPECT_TRUE(windows.hide_from_capture(WIDGET));
  EXPECT_EQ(cocoa.state.sharing, 0);
  ASSERT_EQ(cocoa.later.size(), 1u);
  cocoa.state.level = 3;  // what Qt may do meanwhile
  cocoa.later[0]();
  EXPECT_EQ(cocoa.state.level, 1000);
  // One ordering from the immediate call and one from the queued step, which applies the whole
  // treatment again and so restores the level as well.
  EXPECT_EQ(cocoa.state.ordered_front, 2);

  EXPECT_TRUE(windows.show_in_capture(WIDGET));
  EXPECT_EQ(cocoa.state.sharing, 1);
}

TEST_F(Overlay, ClickThroughSetsMouseTransparency) {
  windows.make_clickthrough(WIDGET);
  EXPECT_TRUE(cocoa.state.ignores_mouse);
  // Making the window click-through applies the floating treatment too, not just the mouse
  // setting.
  EXPECT_EQ(cocoa.state.level, 1000);
  windows.set_click_through(WIDGET, false);
  EXPECT_FALSE(cocoa.state.ignores_mouse);
}

TEST_F(Overlay, OutsideCocoaNothingTouchesNativeHandles) {
  cocoa.platform = "offscreen";
  EXPECT_FALSE(windows.hide_from_capture(WIDGET));
  EXPECT_FALSE(windows.show_in_capture(WIDGET));
  windows.make_clickthrough(WIDGET);
  windows.set_click_through(WIDGET, true);
  windows.refresh_overlay(WIDGET);
  EXPECT_FALSE(windows.ensure_on_active_space(WIDGET));
  // Outside Cocoa the platform check has to come before the widget is asked for its view. The
  // probe below still answers, but stops after two lines.
  EXPECT_EQ(cocoa.native_calls, 0);
  EXPECT_EQ(cocoa.state.level, 0);
  EXPECT_EQ(windows.window_probe(WIDGET),
            (std::vector<std::pair<std::string, std::string>>{{"qpa", "offscreen"},
                                                              {"nswindow", "none (not cocoa)"}}));
}

TEST_F(Overlay, UnreachableWindowsLeaveTheirReason) {
  cocoa.view = 0;
  EXPECT_FALSE(windows.hide_from_capture(WIDGET));
  EXPECT_EQ(windows.last_window_error(), "winId() is 0");
  // The view has to be restored to get as far as the second failure, whose reason then replaces
  // the first.
  cocoa.view = 0x1000;
  cocoa.has_window = false;
  EXPECT_FALSE(windows.show_in_capture(WIDGET));
  EXPECT_EQ(windows.last_window_error(), "view QNSView has no window yet");
  EXPECT_EQ(
      windows.window_probe(WIDGET).back(),
      (std::pair<std::string, std::string>{"nswindow", "none (view QNSView has no window yet)"}));
}

TEST_F(Overlay, ProbeReadsTheWindowsSettings) {
  // Gives the window non-default settings first, so the probe has to read them from the window.
  windows.hide_from_capture(WIDGET);
  EXPECT_EQ(windows.window_probe(WIDGET),
            (std::vector<std::pair<std::string, std::string>>{{"qpa", "cocoa"},
                                                              {"nswindow", "QNSWindow"},
                                                              {"level", "1000"},
                                                              {"collection", "273"},
                                                              {"sharing", "0"},
                                                              {"hidesOnDeactivate", "False"},
                                                              {"visible", "True"}}));
}

TEST_F(Overlay, ReordersOnlyAVisibleWindowMissingFromTheShownSpace) {
  struct Case {
    bool visible;
    bool listed;
    bool acts;
  };
  for (const Case c :
       {Case{false, false, false}, Case{true, true, false}, Case{true, false, true}}) {
    // A fresh state for each case: ordered_front would otherwise add up across the loop. It also
    // brings back number 77, the one looked up in the list.
    cocoa.state = {};
    cocoa.state.visible = c.visible;
    cocoa.on_screen = c.listed ? std::vector<std::int64_t>{5, 77} : std::vector<std::int64_t>{5};
    EXPECT_EQ(windows.ensure_on_active_space(WIDGET), c.acts);
    EXPECT_EQ(cocoa.state.ordered_front, c.acts ? 1 : 0);
  }
}

TEST(MacSpaceLog, WritesTimedLinesOnlyWhenSwitchedOn) {
  test::TempDataDir dir;
  const auto file = dir.path() / "space-debug.log";
  const SpaceLog off("", dir.path(), [] { return LocalTime{9, 5, 7}; });
  // Checked before the enabled log below writes, because both logs share the directory.
  off.write("tick");
  EXPECT_FALSE(std::filesystem::exists(file));

  const SpaceLog on("1", dir.path(), [] { return LocalTime{9, 5, 7}; });
  FakeCocoa cocoa;
  // Window 77 isn't listed, so the first call logs the state it found and then the state after
  // re-ordering, which gives two lines.
  cocoa.on_screen = {5};
  OverlayWindows windows(cocoa, on);
  windows.ensure_on_active_space(WIDGET);
  cocoa.has_window = false;
  windows.ensure_on_active_space(WIDGET);
  // Read while the log object is still alive, so each line must have reached the file by the time
  // its write returns.
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "09:05:07 num=77 visible=True on_screen=False level=0 behavior=0\n"
            "09:05:07 num=77 re-ordered -> level=1000 behavior=273\n"
            "09:05:07 no NSWindow\n");
  // Compared exactly: any access for group or others fails the test.
  EXPECT_EQ((std::filesystem::status(file).permissions() & std::filesystem::perms::all),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(MacSpaceLog, TickLineSaysWhatTheTrackerKnew) {
  // Focus comes from the window record and in_front from a separate argument, so one line can show
  // them disagreeing, as here. The rectangle is printed as left, top, width x height.
  const ArenaWindow game{42, 0, 25, 1800, 1144, true, "MTGA"};
  EXPECT_EQ(space_tick_line(game, false, true, true, false),
            "tick focused=True rect=(0,25,1800x1144) in_front=False panel_wanted=True "
            "panel_visible=True stamps_visible=False");
}

}  // namespace
}  // namespace pellwyn::platform::macos
