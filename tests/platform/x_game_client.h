#pragma once
// What the stand-ins for the game do as X clients, shared by the platform tests' fake game
// window and the end-to-end runs' simulated game: a top-level window with the game's title and
// class, pictures put into it, and requests to the window manager.
#include <xcb/xcb.h>

#include <QImage>
#include <cstdint>
#include <string>

namespace pellwyn::testing {

xcb_atom_t intern_atom(xcb_connection_t* c, const char* name);

struct GameWindowLook {
  std::string net_wm_name = "MTGA";  // empty: not set
  std::string wm_name = "MTGA";      // empty: not set
  std::string wm_class = "mtga.exe";
};

// An unmapped top-level window on the first screen, black until drawn, listening for exposure,
// button presses and its own structure changes.
xcb_window_t create_game_window(xcb_connection_t* c, int x, int y, int width, int height,
                                const GameWindowLook& look);

// Puts the picture at the window's corner, in bands, so that no request outgrows what the
// server accepts. Flushes nothing.
void put_picture(xcb_connection_t* c, xcb_window_t window, xcb_gcontext_t gc,
                 const QImage& picture);

// A client message to the window manager about `window` (iconify, activate...).
void send_to_root(xcb_connection_t* c, xcb_window_t window, const char* type, std::uint32_t d0,
                  std::uint32_t d1 = 0);
// Asks the window manager to iconify the window.
void minimise_window(xcb_connection_t* c, xcb_window_t window);
// Maps the window and asks the window manager to raise and focus it.
void activate_window(xcb_connection_t* c, xcb_window_t window);

// Waits until the window manager of `display` no longer lists `window` among its clients (it
// lists a window until it has seen it go), for at most 30 s; false on a time-out.
bool wait_until_unmanaged(const std::string& display, xcb_window_t window);

}  // namespace pellwyn::testing
