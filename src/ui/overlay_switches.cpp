#include "ui/overlay_switches.h"

#include "core/logging.h"

namespace pellwyn::ui {

namespace {
// Written and read on the UI thread only.
bool screenshot_mode_on = false;
}  // namespace

void set_screenshot_mode(bool on) { screenshot_mode_on = on; }

bool screenshot_mode() { return screenshot_mode_on; }

bool hide_from_capture(QWidget* widget, platform::Backend& backend) {
  // Windows shown again while a screenshot is allowed must stay capturable until it ends.
  if (screenshot_mode_on) return false;
  if (backend.hide_from_capture(widget)) return true;
  // Some systems cannot exclude a window at all: one line per run says so, not one per show.
  static bool reported = false;
  if (!reported) {
    reported = true;
    qCWarning(logging::ui()) << "this system could not keep the overlay windows out of screen "
                                "captures; they will show in screenshots and recordings";
  }
  return false;
}

bool show_in_capture(QWidget* widget, platform::Backend& backend) {
  return backend.show_in_capture(widget);
}

void make_clickthrough(QWidget* widget, platform::Backend& backend) {
  backend.make_clickthrough(widget);
}

void set_click_through(QWidget* widget, bool enabled, platform::Backend& backend) {
  backend.set_click_through(widget, enabled);
}

}  // namespace pellwyn::ui
