/*
 * Stands in for the platform layer, so that code using a backend can be tested without a real game
 * window, screen capture or system hotkeys. A test sets the public fields that decide the answers,
 * runs the program code, then reads the counters and lists the calls left behind. Hotkeys take a
 * second path: the backend hands out a fake listener and keeps a pointer to it, through which a
 * test can inspect its state and call its press handler.
 */
#pragma once
// A backend for tests: plays a system that has the game, can capture it and registers hotkeys,
// and records what the program asked of it. Operations not set up answer like the generic one.
#include <deque>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "platform/generic/generic_backend.h"

namespace pellwyn::testing {

class FakeHotkeyListener : public platform::HotkeyListener {
 public:
  FakeHotkeyListener(platform::HotkeyTable always, platform::HotkeyTable arena,
                     platform::HotkeyHandler press)
      : always(std::move(always)), arena(std::move(arena)), press(std::move(press)) {}
  void start() override { started = true; }
  void set_arena_present(bool value) override { present = value; }
  void stop() override { started = false; }
  // There is no thread to wait for, so the wait succeeds at once whatever the time-out.
  bool wait(int) override { return true; }

  platform::HotkeyTable always, arena;
  platform::HotkeyHandler press;  // what the system would call on a key press
  bool started = false;
  bool present = false;
};

class FakeBackend : public platform::GenericBackend {
 public:
  std::optional<platform::ArenaWindow> find_arena() override { return arena; }
  bool foreground_is_ours() override { return ours; }

  std::optional<platform::WindowCapture> capture_window(const platform::ArenaWindow&) override {
    ++window_captures;
    // Each call uses up one prepared result, oldest first. An empty entry plays a single failed
    // capture, and running out of entries fails each further call; both are still counted.
    if (window_results.empty()) return std::nullopt;
    auto next = window_results.front();
    window_results.pop_front();
    return next;
  }
  // Independent of region_result: a test can offer region capture and still let it fail.
  bool offers_capture_region() const override { return region_offered; }
  std::optional<QImage> capture_region(const platform::Rect& rect) override {
    region_rects.push_back(rect);
    return region_result;
  }

  bool hide_from_capture(QWidget*) override {
    ++hides;
    // The same flag answers hiding and showing, so a system without capture exclusion refuses
    // both.
    return capture_exclusion;
  }
  bool show_in_capture(QWidget*) override {
    ++shows;
    return capture_exclusion;
  }
  bool blends_translucency() override { return blends; }
  void set_window_shape(QWidget*, const std::optional<QRegion>& drawn) override {
    shapes.push_back(drawn);
  }
  bool stack_above(QWidget* upper, QWidget* lower) override {
    restacks.emplace_back(upper, lower);
    return true;
  }
  void make_clickthrough(QWidget*) override { ++clickthroughs; }
  void set_click_through(QWidget*, bool enabled) override { click_through = enabled; }

  std::vector<std::filesystem::path> arena_app_candidates() override { return candidates; }
  bool launch_app(const std::filesystem::path& path) override {
    launched.push_back(path);
    return true;
  }

  std::unique_ptr<platform::HotkeyListener> make_hotkey_listener(
      platform::HotkeyTable always, platform::HotkeyTable arena_set,
      platform::HotkeyHandler press) override {
    auto made = std::make_unique<FakeHotkeyListener>(std::move(always), std::move(arena_set),
                                                     std::move(press));
    // Ownership goes to the caller, so this pointer is valid only while the caller keeps the
    // listener. A second call replaces it.
    listener = made.get();
    return made;
  }

  std::optional<platform::ArenaWindow> arena;
  bool ours = false;
  std::deque<std::optional<platform::WindowCapture>> window_results;
  int window_captures = 0;
  bool region_offered = false;
  std::optional<QImage> region_result;
  std::vector<platform::Rect> region_rects;
  bool capture_exclusion = true;
  int hides = 0, shows = 0, clickthroughs = 0;
  // Empty until the first call, which tells "never set" apart from "switched off".
  std::optional<bool> click_through;
  bool blends = true;                          // a compositing manager runs
  std::vector<std::optional<QRegion>> shapes;  // every shape set, oldest first
  std::vector<std::pair<QWidget*, QWidget*>> restacks;
  std::vector<std::filesystem::path> candidates;
  std::vector<std::filesystem::path> launched;
  FakeHotkeyListener* listener = nullptr;
};

}  // namespace pellwyn::testing
