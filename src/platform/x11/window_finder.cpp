/*
 * Works from a list of window ids to one measured game window: ids are gathered topmost first,
 * described in a batch, matched by first_arena, and the match is then measured. Nothing is kept
 * between calls, so the answers follow the server's current state at the price of fresh requests.
 * Windows can disappear between two steps, which is why a missing reply is treated as an ordinary
 * result rather than an error. The order of the ids has to survive to the end, because the match
 * comes back as an index into it.
 */
#include "platform/x11/window_finder.h"

#include <unistd.h>

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>

namespace pellwyn::platform::x11 {

namespace {

std::vector<xcb_window_t> children_topmost_first(const Session& s, xcb_window_t parent) {
  Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(s.c(), xcb_query_tree(s.c(), parent), nullptr));
  // A parent that was destroyed since it was listed gives no reply; the empty list lets the walk
  // carry on with its siblings.
  if (!tree) return {};
  // Points into the reply's own memory, so the ids are copied out before tree frees it.
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  // The server lists children bottom to top.
  std::vector<xcb_window_t> out(kids, kids + xcb_query_tree_children_length(tree.get()));
  std::reverse(out.begin(), out.end());
  return out;
}

bool has_wm_state(const Session& s, xcb_window_t window) {
  Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      s.c(), xcb_get_property(s.c(), 0, window, s.atoms().wm_state, XCB_ATOM_ANY, 0, 2), nullptr));
  // Asking for a property that a window lacks still succeeds, but with type None. Only presence is
  // tested; the value is not read.
  return r && r->type != XCB_ATOM_NONE;
}

// Without a stacking list: top-level windows that carry WM_STATE are clients; others may be a
// window manager's frames, whose client sits one level down.
std::vector<xcb_window_t> clients_by_tree(const Session& s) {
  std::vector<xcb_window_t> out;
  for (xcb_window_t top : children_topmost_first(s, s.root())) {
    if (has_wm_state(s, top)) {
      out.push_back(top);
      continue;
    }
    bool found = false;
    for (xcb_window_t inner : children_topmost_first(s, top)) {
      if (has_wm_state(s, inner)) {
        out.push_back(inner);
        found = true;
        // One client per frame: the topmost child with WM_STATE wins and the rest are not asked.
        break;
      }
    }
    // A bare window of a program without a window manager still counts.
    if (!found) out.push_back(top);
  }
  return out;
}

xcb_get_property_cookie_t get_text(const Session& s, xcb_window_t w, xcb_atom_t property) {
  // The length counts four-byte units, so at most 256 * 4 = 1024 bytes arrive and longer text is
  // cut there.
  return xcb_get_property(s.c(), 0, w, property, XCB_ATOM_ANY, 0, 256);
}

}  // namespace

std::vector<xcb_window_t> clients_topmost_first(const Session& s) {
  // The stacking list runs bottom to top.
  std::vector<xcb_window_t> stacking = s.cardinals(s.root(), s.atoms().net_client_list_stacking);
  // An empty list also covers a property that is absent or could not be read.
  if (stacking.empty()) return clients_by_tree(s);
  std::reverse(stacking.begin(), stacking.end());
  return stacking;
}

std::vector<ClientWindow> describe(const Session& s, const std::vector<xcb_window_t>& ids) {
  struct Cookies {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_property_cookie_t net_name, name, klass, state;
  };
  std::vector<Cookies> cookies;
  cookies.reserve(ids.size());
  // All five requests for every window go out before the first reply is awaited. With 20 windows
  // that is 100 requests whose answers overlap, instead of 100 waits in a row.
  for (xcb_window_t w : ids)
    cookies.push_back(
        {xcb_get_window_attributes(s.c(), w), get_text(s, w, s.atoms().net_wm_name),
         get_text(s, w, XCB_ATOM_WM_NAME), get_text(s, w, XCB_ATOM_WM_CLASS),
         xcb_get_property(s.c(), 0, w, s.atoms().net_wm_state, XCB_ATOM_ATOM, 0, 64)});
  std::vector<ClientWindow> out;
  out.reserve(ids.size());
  // Puts out one entry per id, even for a window that is gone (empty title, not visible), so an
  // index into the result is also an index into ids.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    ClientWindow window;
    window.id = ids[i];
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(s.c(), cookies[i].attributes, nullptr));
    Reply<xcb_get_property_reply_t> net_name(
        xcb_get_property_reply(s.c(), cookies[i].net_name, nullptr));
    Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(s.c(), cookies[i].name, nullptr));
    Reply<xcb_get_property_reply_t> klass(xcb_get_property_reply(s.c(), cookies[i].klass, nullptr));
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(s.c(), cookies[i].state, nullptr));
    // Some programs set only one of the two names (xterm leaves _NET_WM_NAME empty).
    window.title = property_text(net_name.get());
    if (window.title.empty()) window.title = property_text(name.get());
    const WmClass wm_class = parse_wm_class(klass.get());
    window.wm_instance = wm_class.instance;
    window.wm_class = wm_class.klass;
    bool hidden = false;
    // An absent property comes back with format 0, which leaves hidden false.
    if (state && state->format == 32) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(state.get()));
      // The length is in bytes and an atom takes four: 12 bytes are 3 atoms.
      const int count = xcb_get_property_value_length(state.get()) / 4;
      hidden = std::find(atoms, atoms + count, s.atoms().net_wm_state_hidden) != atoms + count;
    }
    // Viewable means that the window and its ancestors are mapped. The hidden state is checked
    // too, as a window manager may keep a minimised window mapped.
    window.visible = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && !hidden;
    out.push_back(std::move(window));
  }
  return out;
}

std::optional<Rect> client_rect(const Session& s, xcb_window_t window) {
  const auto geometry_cookie = xcb_get_geometry(s.c(), window);
  // Geometry gives a position relative to the parent, which may be a frame, so the client's own
  // corner is translated to the root instead. A client at (4, 28) inside a borderless frame at
  // (100, 100) yields (104, 128).
  const auto origin_cookie = xcb_translate_coordinates(s.c(), window, s.root(), 0, 0);
  Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(s.c(), geometry_cookie, nullptr));
  Reply<xcb_translate_coordinates_reply_t> origin(
      xcb_translate_coordinates_reply(s.c(), origin_cookie, nullptr));
  if (!geometry || !origin) return std::nullopt;
  return Rect{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

xcb_window_t active_window(const Session& s) {
  return s.window_property(s.root(), s.atoms().net_active_window);
}

std::optional<ArenaWindow> find_arena(const Session& s) {
  const std::vector<xcb_window_t> ids = clients_topmost_first(s);
  const std::vector<ClientWindow> windows = describe(s, ids);
  const auto index = first_arena(windows);
  if (!index) return std::nullopt;
  const ClientWindow& game = windows[*index];
  const auto rect = client_rect(s, game.id);
  // Either side below the minimum rejects the window; there is no second try with a window further
  // down the stack.
  if (!rect || rect->width < MIN_GAME_SIDE || rect->height < MIN_GAME_SIDE) return std::nullopt;
  return ArenaWindow{game.id,     rect->left,   rect->top,
                     rect->width, rect->height, active_window(s) == game.id,
                     game.title};
}

bool foreground_is_ours(const Session& s) {
  const xcb_window_t active = active_window(s);
  if (active == XCB_WINDOW_NONE) return false;
  if (s.is_qt()) {
    // handle() is tested first because winId() would create a native window for a QWindow that has
    // none yet.
    for (const QWindow* window : QGuiApplication::allWindows())
      if (window->handle() && window->winId() == active) return true;
  }
  // Catches windows of this process that Qt does not list. A window without the property reads as
  // 0, which is not the id of a running program, so it does not match.
  return s.window_property(active, s.atoms().net_wm_pid) == std::uint32_t(getpid());
}

}  // namespace pellwyn::platform::x11
