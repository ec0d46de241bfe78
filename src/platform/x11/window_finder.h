#pragma once
// Finding the game among the X server's top-level client windows, and where it is on screen.
// UI thread (or the only thread of a command-line report).
#include <optional>
#include <vector>

#include "platform/arena_window.h"
#include "platform/backend.h"
#include "platform/x11/arena_match.h"
#include "platform/x11/x11_session.h"

namespace pellwyn::platform::x11 {

// Client windows, topmost first: the window manager's stacking list, or, without a window
// manager that keeps one, a walk of the root's children (and of frames one level down).
std::vector<xcb_window_t> clients_topmost_first(const Session& s);
// Title, class and visibility of each window, in the same order (requests sent together).
std::vector<ClientWindow> describe(const Session& s, const std::vector<xcb_window_t>& ids);
// The window's client area in root coordinates; nullopt when the window is gone.
std::optional<Rect> client_rect(const Session& s, xcb_window_t window);

std::optional<ArenaWindow> find_arena(const Session& s);
// True when the window manager's active window is one of this process's windows.
bool foreground_is_ours(const Session& s);
// The window manager's active window; XCB_WINDOW_NONE when none or unknown.
xcb_window_t active_window(const Session& s);

}  // namespace pellwyn::platform::x11
