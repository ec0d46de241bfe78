#pragma once
// What the end-to-end test sees of the X screen from outside the program: which windows a
// process has on screen and where, the focused window, and a screenshot of the root window.
// Its own connection to the server.
#include <sys/types.h>
#include <xcb/xcb.h>

#include <QImage>
#include <QRect>
#include <string>
#include <vector>

namespace pellwyn::e2e {

struct XWindow {
  xcb_window_t id = 0;
  QRect rect;  // in root coordinates
  bool viewable = false;
  bool override_redirect = false;
  bool takes_input = true;  // false when its input shape is empty (clicks fall through)
};

class XProbe {
 public:
  explicit XProbe(const std::string& display);
  ~XProbe();
  XProbe(const XProbe&) = delete;
  XProbe& operator=(const XProbe&) = delete;

  // Every window of process `pid` (by _NET_WM_PID) that is on screen, topmost last.
  std::vector<XWindow> shown_windows(pid_t pid);
  // Where a window is, in root coordinates; empty when it is gone.
  QRect rect(xcb_window_t window);
  bool viewable(xcb_window_t window);
  // Whether some client owns the selection `name` (a tray, a compositor announce themselves so).
  bool selection_owned(const char* name);
  // How many pixels of a window's own contents are not fully transparent (for a translucent
  // window: how much it draws); -1 when they cannot be read.
  int drawn_pixels(xcb_window_t window);
  // The root window's pixels as the monitor shows them.
  QImage screenshot();

 private:
  xcb_atom_t atom(const char* name);
  void collect(xcb_window_t parent, pid_t pid, int depth, std::vector<XWindow>& out);

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t net_wm_pid_ = 0;
};

}  // namespace pellwyn::e2e
