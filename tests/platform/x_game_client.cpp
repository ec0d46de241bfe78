/*
 * Speaks xcb directly to pose as the game's window: it creates the window, draws into it and sends
 * the window manager messages by way of the root window. Creating and drawing leave their last
 * requests queued, so the caller has to flush; send_to_root flushes by itself and carries along
 * what was queued before. wait_until_unmanaged opens a connection of its own and so leaves the
 * caller's untouched.
 */
#include "x_game_client.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace pellwyn::testing {

namespace {

xcb_screen_t* first_screen(xcb_connection_t* c) {
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data;
}

// Format 8 makes the length a count of bytes, so NULs inside the text are kept. The class
// "mtga.exe" is sent as 8 + 1 + 8 + 1 = 18 bytes.
void set_text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
              const std::string& text) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 8, uint32_t(text.size()),
                      text.data());
}

}  // namespace

// Waits for the server's answer, and creates the atom if the name is new. A failed request gives
// XCB_ATOM_NONE.
xcb_atom_t intern_atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

xcb_window_t create_game_window(xcb_connection_t* c, int x, int y, int width, int height,
                                const GameWindowLook& look) {
  xcb_screen_t* screen = first_screen(c);
  const xcb_window_t window = xcb_generate_id(c);
  // The protocol reads these values in the order of the mask bits: back pixel first, then event
  // mask.
  const uint32_t values[] = {screen->black_pixel, XCB_EVENT_MASK_EXPOSURE |
                                                      XCB_EVENT_MASK_BUTTON_PRESS |
                                                      XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, int16_t(x), int16_t(y),
                    uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  if (!look.wm_name.empty()) set_text(c, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, look.wm_name);
  if (!look.net_wm_name.empty())
    set_text(c, window, intern_atom(c, "_NET_WM_NAME"), intern_atom(c, "UTF8_STRING"),
             look.net_wm_name);
  // Under Wine the class is the executable's name, twice.
  set_text(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
           look.wm_class + '\0' + look.wm_class + '\0');
  return window;
}

void put_picture(xcb_connection_t* c, xcb_window_t window, xcb_gcontext_t gc,
                 const QImage& picture) {
  const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
  // A band 1920 pixels wide takes 1920 * 32 * 4 = 245,760 bytes, below the 262,140 that a plain X
  // request can hold. A picture 100 rows high goes out as three bands of 32 rows and one of 4.
  const int band = 32, w = rgb.width(), h = rgb.height();
  std::vector<uint8_t> pixels;
  for (int top = 0; top < h; top += band) {
    const int rows = std::min(band, h - top);
    pixels.assign(std::size_t(rows) * std::size_t(w) * 4, 0);
    for (int y = 0; y < rows; ++y) {
      // Qt pads each RGB888 row to a multiple of 4 bytes, so the source row must come from
      // constScanLine. The destination has 4 bytes a pixel and needs no padding.
      const uint8_t* src = rgb.constScanLine(top + y);
      uint8_t* dst = pixels.data() + std::size_t(y) * std::size_t(w) * 4;
      for (int x = 0; x < w; ++x) {
        // Red and blue change places, because the pixels are sent as blue, green, red and a fourth
        // byte that stays 0 from assign.
        dst[4 * x + 0] = src[3 * x + 2];
        dst[4 * x + 1] = src[3 * x + 1];
        dst[4 * x + 2] = src[3 * x + 0];
      }
    }
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, uint16_t(w), uint16_t(rows), 0,
                  int16_t(top), 0, 24, uint32_t(pixels.size()), pixels.data());
  }
}

void send_to_root(xcb_connection_t* c, xcb_window_t window, const char* type, std::uint32_t d0,
                  std::uint32_t d1) {
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = window;
  e.type = intern_atom(c, type);
  e.data.data32[0] = d0;
  e.data.data32[1] = d1;
  // With this mask the event reaches the clients that selected either kind on the root window,
  // which is how a window manager listens.
  xcb_send_event(c, 0, first_screen(c)->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
  xcb_flush(c);
}

void minimise_window(xcb_connection_t* c, xcb_window_t window) {
  send_to_root(c, window, "WM_CHANGE_STATE", 3 /* IconicState */);
}

void activate_window(xcb_connection_t* c, xcb_window_t window) {
  // The map request is queued ahead of the message, and the flush in send_to_root sends both in
  // that order.
  xcb_map_window(c, window);
  // Source 2, a pager: always honoured.
  send_to_root(c, window, "_NET_ACTIVE_WINDOW", 2, XCB_CURRENT_TIME);
}

bool wait_until_unmanaged(const std::string& display, xcb_window_t window) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t list = intern_atom(c, "_NET_CLIENT_LIST");
  // A list that is not set has length 0, so n is 0 and the window counts as gone.
  const auto listed = [&] {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, list, XCB_ATOM_WINDOW, 0, 1u << 16), nullptr);
    if (!r) return false;
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(r));
    const int n = xcb_get_property_value_length(r) / 4;
    const bool found = std::find(ids, ids + n, window) != ids + n;
    std::free(r);
    return found;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Looked up once before the loop, so a window that has already gone costs no sleep.
  bool still = listed();
  while (still && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    still = listed();
  }
  xcb_disconnect(c);
  return !still;
}

}  // namespace pellwyn::testing
