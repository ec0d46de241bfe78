#pragma once
// The NSWindow settings that keep the program's windows above a full-screen game on every Space,
// out of screen captures and letting clicks through, and the correction that brings an overlay
// back to the Space being shown. Qt's stay-on-top hint is not enough there: a full-screen game
// has a Space of its own, which shows only windows whose collection behaviour admits them, and
// Qt tool windows hide whenever their application is not frontmost, which an overlay never is.
// UI thread, which owns every NSWindow.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/macos/space_log.h"

class QWidget;

namespace pellwyn::platform::macos {

inline constexpr long NS_WINDOW_SHARING_NONE = 0;
inline constexpr long NS_WINDOW_SHARING_READ_ONLY = 1;
inline constexpr unsigned long NS_CAN_JOIN_ALL_SPACES = 1;
inline constexpr unsigned long NS_STATIONARY = 16;
inline constexpr unsigned long NS_FULL_SCREEN_AUXILIARY = 256;
inline constexpr unsigned long OVERLAY_COLLECTION_BEHAVIOR =
    NS_CAN_JOIN_ALL_SPACES | NS_STATIONARY | NS_FULL_SCREEN_AUXILIARY;  // 273
inline constexpr long OVERLAY_WINDOW_LEVEL = 1000;

// One NSWindow. Every call may throw std::exception with the system's text.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual std::string class_name() = 0;
  virtual std::int64_t number() = 0;
  virtual bool visible() = 0;
  virtual long level() = 0;
  virtual unsigned long collection_behavior() = 0;
  virtual long sharing_type() = 0;
  virtual bool hides_on_deactivate() = 0;
  virtual void set_level(long level) = 0;
  virtual void set_collection_behavior(unsigned long behavior) = 0;
  virtual void set_hides_on_deactivate(bool hides) = 0;
  virtual void set_sharing_type(long sharing) = 0;
  virtual void set_ignores_mouse_events(bool ignores) = 0;
  virtual void order_front_regardless() = 0;
};

// How a Qt window leads to its NSWindow, and the little else the rules ask of Cocoa.
class CocoaWindows {
 public:
  virtual ~CocoaWindows() = default;
  // QGuiApplication::platformName().
  virtual std::string qt_platform() = 0;
  // The native window id (winId()), which under Cocoa is the NSView; 0 when there is none.
  virtual std::uintptr_t view_of(QWidget* widget) = 0;
  virtual std::string view_class(std::uintptr_t view) = 0;
  // The view's window; null when it has none yet. May throw.
  virtual std::unique_ptr<NativeWindow> window_of(std::uintptr_t view) = 0;
  // Runs `step` on the next turn of the event loop, unless the widget is gone by then.
  virtual void next_turn(QWidget* widget, std::function<void()> step) = 0;
  // The numbers of the windows on the Space being shown. May throw.
  virtual std::vector<std::int64_t> on_screen_window_numbers() = 0;
};

// Level 1000, collection behaviour 273, not hidden on deactivation, and, when visible, ordered
// to the front: a changed collection behaviour takes effect only when the window is next
// ordered, and an overlay is never the active application. A failed order-front is ignored.
void float_over_everything(NativeWindow& window);

class OverlayWindows {
 public:
  OverlayWindows(CocoaWindows& cocoa, const SpaceLog& log) : cocoa_(cocoa), log_(log) {}

  // Sharing type none and the overlay treatment, now and once more on the next turn of the
  // event loop. True when applied.
  bool hide_from_capture(QWidget* widget);
  // Sharing type read-only. True when applied.
  bool show_in_capture(QWidget* widget);
  void make_clickthrough(QWidget* widget);
  void set_click_through(QWidget* widget, bool enabled);
  // The overlay treatment: carries the window onto the Space being shown, once per arrival of
  // the game in front (every tick would lift the panel over an open settings window).
  void refresh_overlay(QWidget* widget);
  // Re-orders a visible window only when it is really missing from the on-screen list: on a
  // full-screen application's Space a window of another process stays only while something
  // keeps ordering it there. True when it had to act.
  bool ensure_on_active_space(QWidget* widget);
  std::vector<std::pair<std::string, std::string>> window_probe(QWidget* widget);

  // Why a window's NSWindow could last not be reached; empty while that never happened.
  const std::string& last_window_error() const { return last_error_; }

 private:
  // The widget's NSWindow, or null (with the reason recorded) when Qt does not draw through
  // Cocoa (there winId() is no NSView, and using it as one would crash), when the window has no
  // view yet or its view no window.
  std::unique_ptr<NativeWindow> reach(QWidget* widget);
  bool cocoa();

  CocoaWindows& cocoa_;
  const SpaceLog& log_;
  std::string last_error_;
};

}  // namespace pellwyn::platform::macos
