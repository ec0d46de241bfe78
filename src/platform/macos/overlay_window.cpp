/*
 * Applies the overlay's native window settings to Qt widgets: level, Space behaviour, capture
 * sharing and mouse handling. The operations on a widget first go through reach, which returns its
 * native window or null, usually with the reason in last_error_. float_over_everything is the
 * shared treatment, run when a window is hidden from capture, made click-through or refreshed, and
 * again when it is missing from the Space being shown. The methods catch exceptions from the
 * window calls, so callers see false, a log line or a probe line instead.
 */
#include "platform/macos/overlay_window.h"

#include <algorithm>
#include <exception>

#include "platform/macos/window_list.h"

namespace pellwyn::platform::macos {

namespace {

std::string describe(NativeWindow& window) {
  return "level=" + std::to_string(window.level()) +
         " behavior=" + std::to_string(window.collection_behavior());
}

}  // namespace

// Level and behaviour are set before the window is ordered, so that the ordering happens at the
// new level. An exception from the setters goes to the caller; only one from the ordering step is
// swallowed here.
void float_over_everything(NativeWindow& window) {
  window.set_level(OVERLAY_WINDOW_LEVEL);
  window.set_collection_behavior(OVERLAY_COLLECTION_BEHAVIOR);
  // The game is normally the active application, and a window that hides on deactivation would
  // vanish whenever it is.
  window.set_hides_on_deactivate(false);
  try {
    // Ordering a window to the front also shows it, so one that is hidden gets the settings but is
    // left hidden.
    if (window.visible()) window.order_front_regardless();
  } catch (const std::exception&) {
    // Ordered again on the next arrival of the game in front.
  }
}

bool OverlayWindows::cocoa() { return cocoa_.qt_platform() == "cocoa"; }

std::unique_ptr<NativeWindow> OverlayWindows::reach(QWidget* widget) {
  // Neither case writes last_error_, so a null result does not always come with a new reason.
  if (!widget || !cocoa()) return nullptr;
  try {
    const std::uintptr_t view = cocoa_.view_of(widget);
    if (view == 0) {
      last_error_ = "winId() is 0";
      return nullptr;
    }
    auto window = cocoa_.window_of(view);
    if (!window) {
      last_error_ = "view " + cocoa_.view_class(view) + " has no window yet";
      return nullptr;
    }
    return window;
  } catch (const std::exception& e) {
    last_error_ = e.what();
    return nullptr;
  }
}

bool OverlayWindows::hide_from_capture(QWidget* widget) {
  auto window = reach(widget);
  if (!window) return false;
  try {
    window->set_sharing_type(NS_WINDOW_SHARING_NONE);
    float_over_everything(*window);
  } catch (const std::exception&) {
    return false;
  }
  // Qt may still be setting the window up this turn and undo part of the treatment.
  cocoa_.next_turn(widget, [this, widget] {
    // The window is looked up again rather than kept from the first pass, as it may be gone or
    // replaced by then. The result of this second pass does not reach the caller, who already has
    // true.
    if (auto again = reach(widget)) {
      try {
        float_over_everything(*again);
      } catch (const std::exception&) {
      }
    }
  });
  return true;
}

bool OverlayWindows::show_in_capture(QWidget* widget) {
  auto window = reach(widget);
  if (!window) return false;
  try {
    window->set_sharing_type(NS_WINDOW_SHARING_READ_ONLY);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void OverlayWindows::make_clickthrough(QWidget* widget) {
  auto window = reach(widget);
  if (!window) return;
  try {
    window->set_ignores_mouse_events(true);
    float_over_everything(*window);
  } catch (const std::exception&) {
  }
}

// Changes mouse handling alone; unlike make_clickthrough, it leaves level and order as they are.
void OverlayWindows::set_click_through(QWidget* widget, bool enabled) {
  auto window = reach(widget);
  if (!window) return;
  try {
    window->set_ignores_mouse_events(enabled);
  } catch (const std::exception&) {
  }
}

void OverlayWindows::refresh_overlay(QWidget* widget) {
  auto window = reach(widget);
  if (!window) return;
  try {
    float_over_everything(*window);
  } catch (const std::exception&) {
  }
}

bool OverlayWindows::ensure_on_active_space(QWidget* widget) {
  auto window = reach(widget);
  if (!window) {
    log_.write("no NSWindow");
    return false;
  }
  try {
    const std::int64_t number = window->number();
    const bool visible = window->visible();
    const auto on_screen = cocoa_.on_screen_window_numbers();
    const bool present = std::find(on_screen.begin(), on_screen.end(), number) != on_screen.end();
    // describe makes further window calls, so the text is built only when the log will take it.
    if (log_.enabled())
      log_.write("num=" + std::to_string(number) + " visible=" + flag_text(visible) +
                 " on_screen=" + flag_text(present) + " " + describe(*window));
    // A hidden window is left hidden, and one already listed on screen needs no reordering.
    if (!visible || present) return false;
    float_over_everything(*window);
    if (log_.enabled())
      log_.write("num=" + std::to_string(number) + " re-ordered -> " + describe(*window));
    // True means the window was ordered again; the on-screen list is not read a second time to
    // confirm it.
    return true;
  } catch (const std::exception& e) {
    log_.write(std::string("failed: ") + e.what());
    return false;
  }
}

std::vector<std::pair<std::string, std::string>> OverlayWindows::window_probe(QWidget* widget) {
  std::vector<std::pair<std::string, std::string>> lines{{"qpa", cocoa_.qt_platform()}};
  const bool on_cocoa = cocoa();
  auto window = on_cocoa ? reach(widget) : nullptr;
  if (!window) {
    const std::string reason = !on_cocoa || last_error_.empty() ? "not cocoa" : last_error_;
    lines.emplace_back("nswindow", "none (" + reason + ")");
    return lines;
  }
  // Lines added before a failing call stay in the report, followed by the error.
  try {
    lines.emplace_back("nswindow", window->class_name());
    lines.emplace_back("level", std::to_string(window->level()));
    lines.emplace_back("collection", std::to_string(window->collection_behavior()));
    lines.emplace_back("sharing", std::to_string(window->sharing_type()));
    lines.emplace_back("hidesOnDeactivate", flag_text(window->hides_on_deactivate()));
    lines.emplace_back("visible", flag_text(window->visible()));
  } catch (const std::exception& e) {
    lines.emplace_back("error", e.what());
  }
  // A successful reach does not clear last_error_, so this can show an earlier failure, such as a
  // view that had no window yet, beside a window that is now found.
  if (!last_error_.empty()) lines.emplace_back("last error", last_error_);
  return lines;
}

}  // namespace pellwyn::platform::macos
