#pragma once
// The X connection the backend talks through, with the atoms and extensions it needs. Inside a
// Qt application on the "xcb" platform this is Qt's own connection (so key events reach Qt's
// event loop and window ids are the ones Qt made); in a process without a GUI application (the
// command-line diagnostics) it is a connection of our own to $DISPLAY. Under any other Qt platform
// (offscreen, Wayland) there is none and the backend behaves as the generic one.
//
// xcb is thread-safe: the UI thread and the vision thread send requests on the same connection.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace pellwyn::platform::x11 {

// Replies and errors that xcb allocates with malloc.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct Atoms {
  xcb_atom_t net_wm_cm_s, net_client_list_stacking, net_client_list, net_active_window, net_wm_name,
      net_wm_state, net_wm_state_hidden, net_wm_state_fullscreen, net_wm_pid,
      net_supporting_wm_check, utf8_string, wm_state;
};

class Session {
 public:
  // Adopts `connection`; closes it at destruction when `owned`.
  Session(xcb_connection_t* connection, int screen, bool owned);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  xcb_connection_t* c() const { return c_; }
  xcb_window_t root() const { return root_; }
  const Atoms& atoms() const { return atoms_; }
  bool has_composite() const { return composite_; }
  bool has_shm() const { return shm_; }
  // Whether a compositing manager runs on this screen (it owns the _NET_WM_CM_S<screen>
  // selection). Asked anew each call: compositing can be switched on and off while we run.
  bool compositing_manager() const;
  bool is_qt() const { return !owned_; }

  // Property helpers; empty on any failure.
  std::vector<std::uint32_t> cardinals(xcb_window_t window, xcb_atom_t property) const;
  std::uint32_t window_property(xcb_window_t window, xcb_atom_t property) const;

 private:
  xcb_connection_t* c_;
  bool owned_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  Atoms atoms_{};
  bool composite_ = false;
  bool shm_ = false;
};

// The session for this process's situation (see above), or nullptr when there is no X display
// to talk to. Any thread.
Session* session();

// The text of a window-name property: UTF-8 as stored for UTF8_STRING, Latin-1 otherwise.
std::string property_text(const xcb_get_property_reply_t* reply);
// WM_CLASS: its instance and class names.
struct WmClass {
  std::string instance, klass;
};
WmClass parse_wm_class(const xcb_get_property_reply_t* reply);

}  // namespace pellwyn::platform::x11
