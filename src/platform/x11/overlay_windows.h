#pragma once
// The overlay windows' place on an X screen. A window manager would give them focus when shown,
// drop them below a full-screen game once the game is active again, and catch clicks in its own
// frame; so overlay windows bypass it (override-redirect) and the program keeps them on top
// itself, raising them when the game comes to the front. UI thread.
#include <QRegion>
#include <Qt>
#include <optional>

#include "platform/backend.h"
#include "platform/x11/x11_session.h"

class QWidget;

namespace pellwyn::platform::x11 {

// Sets and clears window flags on `widget` so that the X window follows. Bypassing the window
// manager only takes effect when a window is mapped, so a window already on screen is shown again.
void change_flags(QWidget* widget, Qt::WindowFlags add, Qt::WindowFlags remove);

// Raises the window when a window the window manager handles lies above it; true when raised.
bool raise_if_covered(const Session& s, QWidget* widget);

// Sets the window's bounding shape to `drawn` (window pixels; empty: nothing shows), or back to
// the whole window for nullopt. The shape is the X window's own: it goes with the window, so a
// window made anew must be shaped again.
void set_shape(const Session& s, QWidget* widget, const std::optional<QRegion>& drawn);

// Restacks `upper` directly above `lower` when it lies below it. Both must be top-level windows
// outside the window manager's frames; false otherwise, or when the order could not be read.
bool stack_above(const Session& s, QWidget* upper, QWidget* lower);

// What the server says about the window: its id, whether it bypasses the window manager, whether
// it is mapped, and how many rectangles take its input (none: clicks fall through).
InfoLines probe(const Session& s, QWidget* widget);

}  // namespace pellwyn::platform::x11
