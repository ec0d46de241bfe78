/*
 * Edits a window's extended style bits in place and sets its topmost and capture state. A null
 * handle is turned away before any system call.
 */
#include "platform/windows/overlay_styles.h"

namespace pellwyn::windows {

namespace {

void change_ex_style(HWND hwnd, LONG add, LONG remove) {
  const LONG style = GetWindowLongW(hwnd, GWL_EXSTYLE);
  // Removal comes after addition, so a bit named in both ends up cleared; bits named in neither
  // keep their value.
  SetWindowLongW(hwnd, GWL_EXSTYLE, (style | add) & ~remove);
}

}  // namespace

void make_clickthrough(HWND hwnd) {
  if (!hwnd) return;
  change_ex_style(hwnd, WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, 0);
  SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
}

void set_click_through(HWND hwnd, bool enabled) {
  if (!hwnd) return;
  if (enabled)
    change_ex_style(hwnd, WS_EX_LAYERED | WS_EX_TRANSPARENT, 0);
  else
    change_ex_style(hwnd, 0, WS_EX_TRANSPARENT);
}

bool exclude_from_capture(HWND hwnd, bool excluded) {
  return hwnd && SetWindowDisplayAffinity(hwnd, excluded ? WDA_EXCLUDEFROMCAPTURE : WDA_NONE);
}

}  // namespace pellwyn::windows
