/*
 * Asks the X server one blocking request at a time and turns the answers into window records,
 * pixel counts and images. A null reply, the sign of a failed request or a vanished window,
 * becomes the caller's empty, false or -1 answer. The search for a process's windows starts at the
 * root kept since construction and goes down the tree, comparing each visible window's process id
 * property. Pixels come in horizontal bands and are read as four bytes each.
 */
#include "x_probe.h"

#include <xcb/shape.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace pellwyn::e2e {

namespace {

// xcb allocates its replies with malloc and leaves them to the caller, so they must go through
// free, not delete. A null reply is simply an empty pointer.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> reply(T* r) {
  return Reply<T>(r, &std::free);
}

}  // namespace

XProbe::XProbe(const std::string& display) {
  c_ = xcb_connect(display.c_str(), nullptr);
  root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  net_wm_pid_ = atom("_NET_WM_PID");
}

XProbe::~XProbe() { xcb_disconnect(c_); }

// The 0 asks the server to create the atom when no client has used the name yet, so a valid name
// yields XCB_ATOM_NONE only when the request fails.
xcb_atom_t XProbe::atom(const char* name) {
  auto r = reply(xcb_intern_atom_reply(
      c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr));
  return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Geometry gives a position relative to the parent, which may be a window manager's frame, so the
// origin is translated to the root instead: a client at (4, 24) in a frame at (100, 100) gives
// (104, 124). Only the size comes from the geometry.
QRect XProbe::rect(xcb_window_t window) {
  auto g = reply(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
  if (!g) return {};
  auto at = reply(xcb_translate_coordinates_reply(
      c_, xcb_translate_coordinates(c_, window, root_, 0, 0), nullptr));
  if (!at) return {};
  return QRect(at->dst_x, at->dst_y, g->width, g->height);
}

bool XProbe::viewable(xcb_window_t window) {
  auto a =
      reply(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
  return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The server lists children bottom to top, and that order gives callers the topmost window last. A
// matching window is not searched further, so its own children are never listed.
void XProbe::collect(xcb_window_t parent, pid_t pid, int depth, std::vector<XWindow>& out) {
  auto tree = reply(xcb_query_tree_reply(c_, xcb_query_tree(c_, parent), nullptr));
  if (!tree) return;
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  for (int i = 0; i < count; ++i) {
    const xcb_window_t w = kids[i];
    auto a = reply(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
    // A window that is not viewable has no viewable descendants, so its whole subtree can be
    // skipped.
    if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    auto p = reply(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, net_wm_pid_, XCB_ATOM_CARDINAL, 0, 1), nullptr));
    const bool ours =
        p && xcb_get_property_value_length(p.get()) == 4 &&
        *static_cast<const uint32_t*>(xcb_get_property_value(p.get())) == uint32_t(pid);
    if (ours) {
      XWindow found{w, rect(w), true, bool(a->override_redirect), true};
      // A window with no input shape set reports its default rectangle. An empty list therefore
      // means a shape was set to let clicks through.
      auto input = reply(xcb_shape_get_rectangles_reply(
          c_, xcb_shape_get_rectangles(c_, w, XCB_SHAPE_SK_INPUT), nullptr));
      if (input) found.takes_input = input->rectangles_len > 0;
      out.push_back(found);
    } else if (depth < 3) {
      collect(w, pid, depth + 1, out);  // inside a window manager's frame or a tray
    }
  }
}

std::vector<XWindow> XProbe::shown_windows(pid_t pid) {
  std::vector<XWindow> out;
  collect(root_, pid, 0, out);
  return out;
}

bool XProbe::selection_owned(const char* name) {
  auto r =
      reply(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atom(name)), nullptr));
  return r && r->owner != XCB_WINDOW_NONE;
}

// Only depth 32 has an alpha byte to count; other depths give -1, which keeps "cannot tell" apart
// from 0, "draws nothing".
int XProbe::drawn_pixels(xcb_window_t window) {
  auto g = reply(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
  if (!g || g->depth != 32) return -1;
  int drawn = 0;
  const int band = 64;
  for (int top = 0; top < g->height; top += band) {
    // The last band is cut to what remains, for example 64, 64 and 22 rows for a height of 150,
    // since asking for rows beyond the window is an error.
    const int rows = std::min<int>(band, g->height - top);
    auto img = reply(xcb_get_image_reply(c_,
                                         xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0,
                                                       int16_t(top), g->width, uint16_t(rows), ~0u),
                                         nullptr));
    if (!img) return -1;
    const uint8_t* data = xcb_get_image_data(img.get());
    const int n = xcb_get_image_data_length(img.get()) / 4;
    for (int i = 0; i < n; ++i) drawn += data[4 * i + 3] != 0;
  }
  return drawn;
}

QImage XProbe::screenshot() {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  const int w = screen->width_in_pixels, h = screen->height_in_pixels;
  QImage out(w, h, QImage::Format_RGB32);
  // In bands, so that no reply outgrows what one request may carry.
  const int band = 64;
  for (int top = 0; top < h; top += band) {
    const int rows = std::min(band, h - top);
    auto img =
        reply(xcb_get_image_reply(c_,
                                  xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0,
                                                int16_t(top), uint16_t(w), uint16_t(rows), ~0u),
                                  nullptr));
    if (!img) return {};
    const uint8_t* data = xcb_get_image_data(img.get());
    const int stride = xcb_get_image_data_length(img.get()) / rows;
    for (int y = 0; y < rows; ++y) {
      auto* line = reinterpret_cast<QRgb*>(out.scanLine(top + y));
      const uint8_t* src = data + std::size_t(y) * std::size_t(stride);
      // The bytes are taken as blue, green, red and one unused; qRgb puts them in Qt's order and
      // makes the pixel opaque.
      for (int x = 0; x < w; ++x) line[x] = qRgb(src[4 * x + 2], src[4 * x + 1], src[4 * x]);
    }
  }
  return out;
}

}  // namespace pellwyn::e2e
