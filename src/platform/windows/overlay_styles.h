#pragma once
// What the overlay windows ask of Windows: to let clicks through, to stay on top without taking
// the focus, and to stay out of screen captures. Plain Win32, no Qt.
#include <windows.h>

namespace pellwyn::windows {

// Layered, transparent to the mouse, a tool window that is never activated; then topmost and
// shown without being activated.
void make_clickthrough(HWND hwnd);
// Enabled adds layered and transparent; disabled takes only transparent away (it stays layered).
void set_click_through(HWND hwnd, bool enabled);
// Keeps the window out of every screen capture (Windows 10 2004 and later) or lets it back in.
// False when the system refused, as older Windows does.
bool exclude_from_capture(HWND hwnd, bool excluded);

}  // namespace pellwyn::windows
