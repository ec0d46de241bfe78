#include "platform/x11/overlay_windows.h"

#include <xcb/shape.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtMath>
#include <algorithm>
#include <set>
#include <vector>

namespace pellwyn::platform::x11 {

void change_flags(QWidget* widget, Qt::WindowFlags add, Qt::WindowFlags remove) {
  if (!widget) return;
  const Qt::WindowFlags old = widget->windowFlags();
  const Qt::WindowFlags wanted = (old | add) & ~remove;
  if (wanted == old) return;
  // Once the window has asked to be mapped (its QWindow is visible), the window manager has
  // it; during the widget's show event that request has not gone out yet.
  const QWindow* handle = widget->windowHandle();
  if (handle && handle->isVisible() && ((old ^ wanted) & Qt::X11BypassWindowManagerHint)) {
    // The window manager lets go of a window only some time after it is hidden; a fresh X window
    // made with the new flags never was its to manage.
    widget->hide();
    widget->overrideWindowFlags(wanted);
    widget->windowHandle()->setFlags(wanted);
    widget->windowHandle()->destroy();
    widget->show();
    return;
  }
  // Not mapped yet (this runs from the widget's show event, before the map request): the flags
  // reach the X window now and count from the map on. Input and stacking hints apply at once.
  widget->overrideWindowFlags(wanted);
  if (QWindow* window = widget->windowHandle()) window->setFlags(wanted);
}

namespace {

// The root's children that hold this program's visible windows (the windows themselves, or the
// window manager's frames around them), and which of those hold windows the window manager
// stacks (the settings sheet and its scrim, the deck window, menus) rather than overlays.
struct OwnWindows {
  std::set<xcb_window_t> all, stacked_by_wm;
};

OwnWindows own_windows(const Session& s) {
  OwnWindows out;
  for (const QWindow* window : QGuiApplication::topLevelWindows()) {
    if (!window->isVisible() || !window->handle()) continue;
    auto w = xcb_window_t(window->winId());
    // Up to the root's child, through a frame and whatever the window manager put between.
    for (int depth = 0; depth < 4; ++depth) {
      Reply<xcb_query_tree_reply_t> tree(
          xcb_query_tree_reply(s.c(), xcb_query_tree(s.c(), w), nullptr));
      if (!tree || tree->parent == s.root() || tree->parent == XCB_WINDOW_NONE) break;
      w = tree->parent;
    }
    out.all.insert(w);
    if (!(window->flags() & Qt::X11BypassWindowManagerHint)) out.stacked_by_wm.insert(w);
  }
  return out;
}

}  // namespace

bool raise_if_covered(const Session& s, QWidget* widget) {
  if (!widget || !widget->isVisible() || !widget->windowHandle()) return false;
  const auto ours = xcb_window_t(widget->winId());
  Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(s.c(), xcb_query_tree(s.c(), s.root()), nullptr));
  if (!tree) return false;
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  const auto at = std::find(kids, kids + count, ours);
  if (at == kids + count) return false;  // still inside a window manager's frame
  // Only windows the window manager stacks (a game raised or made full screen) push ours down;
  // other override-redirect windows (menus, tooltips, notifications) may sit above for a moment.
  // Our own windows never count.
  const OwnWindows own = own_windows(s);
  std::vector<xcb_get_window_attributes_cookie_t> cookies;
  for (const xcb_window_t* above = at + 1; above != kids + count; ++above)
    if (!own.all.count(*above)) cookies.push_back(xcb_get_window_attributes(s.c(), *above));
  bool covered = false;
  for (const auto& cookie : cookies) {
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(s.c(), cookie, nullptr));
    covered = covered || (a && a->map_state == XCB_MAP_STATE_VIEWABLE && !a->override_redirect);
  }
  if (covered) widget->windowHandle()->raise();
  // The settings sheet, its scrim and the deck window open over the overlays, but the window
  // manager stacks them only among its own windows, below every overlay: the overlay goes just
  // below the lowest of them instead.
  for (const xcb_window_t* below = kids; below != at; ++below) {
    if (!own.stacked_by_wm.count(*below)) continue;
    const uint32_t values[] = {*below, XCB_STACK_MODE_BELOW};
    xcb_configure_window(s.c(), ours, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    xcb_flush(s.c());
    break;
  }
  return covered;
}

void set_shape(const Session& s, QWidget* widget, const std::optional<QRegion>& drawn) {
  if (!widget || !widget->windowHandle()) return;
  const auto id = xcb_window_t(widget->winId());
  if (!drawn) {
    xcb_shape_mask(s.c(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_NONE);
    xcb_flush(s.c());
    return;
  }
  // The region is in Qt's logical pixels; the server counts device pixels.
  const qreal ratio = widget->devicePixelRatioF();
  std::vector<xcb_rectangle_t> rects;
  rects.reserve(std::size_t(drawn->rectCount()));
  for (const QRect& r : *drawn) {
    const QRect d = ratio == 1.0 ? r
                                 : QRect(QPoint(qFloor(r.left() * ratio), qFloor(r.top() * ratio)),
                                         QPoint(qCeil((r.right() + 1) * ratio) - 1,
                                                qCeil((r.bottom() + 1) * ratio) - 1));
    rects.push_back({int16_t(d.x()), int16_t(d.y()), uint16_t(d.width()), uint16_t(d.height())});
  }
  // No rectangles at all is a shape of its own: the window shows nothing.
  xcb_shape_rectangles(s.c(), XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED,
                       id, 0, 0, uint32_t(rects.size()), rects.data());
  xcb_flush(s.c());
}

bool stack_above(const Session& s, QWidget* upper, QWidget* lower) {
  if (!upper || !lower || !upper->isVisible() || !lower->isVisible() || !upper->windowHandle() ||
      !lower->windowHandle())
    return false;
  const auto up = xcb_window_t(upper->winId()), low = xcb_window_t(lower->winId());
  Reply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(s.c(), xcb_query_tree(s.c(), s.root()), nullptr));
  if (!tree) return false;
  const xcb_window_t* kids = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  const auto up_at = std::find(kids, kids + count, up), low_at = std::find(kids, kids + count, low);
  // Inside a window manager's frame: the manager decides its place.
  if (up_at == kids + count || low_at == kids + count) return false;
  if (up_at > low_at) return true;
  const uint32_t values[] = {low, XCB_STACK_MODE_ABOVE};
  xcb_configure_window(s.c(), up, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
  xcb_flush(s.c());
  return true;
}

InfoLines probe(const Session& s, QWidget* widget) {
  InfoLines out = {{"qpa", QGuiApplication::platformName().toStdString()}};
  if (!widget) return out;
  const auto id = xcb_window_t(widget->winId());
  out.push_back({"window", std::to_string(id)});
  const auto attributes_cookie = xcb_get_window_attributes(s.c(), id);
  const auto input_cookie = xcb_shape_get_rectangles(s.c(), id, XCB_SHAPE_SK_INPUT);
  Reply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(s.c(), attributes_cookie, nullptr));
  Reply<xcb_shape_get_rectangles_reply_t> input(
      xcb_shape_get_rectangles_reply(s.c(), input_cookie, nullptr));
  if (a) {
    out.push_back({"override-redirect", a->override_redirect ? "yes" : "no"});
    out.push_back({"mapped", a->map_state == XCB_MAP_STATE_VIEWABLE ? "yes" : "no"});
  }
  if (input) out.push_back({"input-rectangles", std::to_string(input->rectangles_len)});
  return out;
}

}  // namespace pellwyn::platform::x11
