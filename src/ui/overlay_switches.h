#pragma once
// The switches every overlay window goes through to stay out of screen captures or let clicks
// fall through to the game. They delegate to the platform backend and add one rule: while
// screenshot mode is on, no window is excluded from captures. UI thread only. The backend
// parameter exists for tests; callers leave it out.
#include "platform/backend.h"

class QWidget;

namespace pellwyn::ui {

// Process-wide, initially off. The timed screenshot window turns it on, then off again.
void set_screenshot_mode(bool on);
bool screenshot_mode();

// Keeps the window out of every capture while it stays visible. False (and nothing done) in
// screenshot mode; otherwise whether the backend applied it. Call it every time the window is
// shown.
bool hide_from_capture(QWidget* widget, platform::Backend& backend = platform::backend());
// Lets captures see the window again; whether the backend applied it.
bool show_in_capture(QWidget* widget, platform::Backend& backend = platform::backend());
// A pure display layer: stays on top, never activated, all mouse input falls through.
void make_clickthrough(QWidget* widget, platform::Backend& backend = platform::backend());
// Mouse transparency on or off.
void set_click_through(QWidget* widget, bool enabled,
                       platform::Backend& backend = platform::backend());

}  // namespace pellwyn::ui
