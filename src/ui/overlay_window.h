#pragma once
// The common ground of the program's frameless windows over the game (side panel, deck window,
// settings sheet and its scrim, stamp overlay): no frame, always on top, no taskbar entry, a
// translucent background for rounded cards, kept out of screen captures on every show, and
// optionally dragged by a left-button press on any part that is not a control of its own.
// UI thread only.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/backend.h"

namespace pellwyn::ui {

// Where a window of `size` dragged to `target` may go.
using DragPolicy = std::function<QPoint(QPoint target, QSize size)>;

// Anywhere: the drag follows the mouse.
QPoint drag_anywhere(QPoint target, QSize size);
// Inside `area` when there is one; a window larger than the area is pinned to its top-left.
QPoint keep_inside(const std::optional<QRect>& area, QPoint target, QSize size);

class OverlayWindow : public QWidget {
  Q_OBJECT

 public:
  // `extra_flags` are added to the common ones; the backend parameter exists for tests.
  explicit OverlayWindow(Qt::WindowFlags extra_flags = {},
                         platform::Backend& backend = platform::backend());

  // Makes the window draggable within what the policy allows.
  void set_drag_policy(DragPolicy policy) { drag_policy_ = std::move(policy); }
  bool dragging() const { return dragging_; }

  // Keeps the window out of screen captures (true) or lets it into them (false). Whether the
  // system managed to keep it out is remembered: a window it could not is in every capture.
  void set_kept_out_of_captures(bool out);
  bool kept_out_of_captures() const { return kept_out_; }

  // Whether the desktop blends translucent windows (see Backend::blends_translucency). When it
  // does not, the window is cut to the pixels it draws, so that what it leaves transparent shows
  // what lies below instead of black.
  void set_desktop_blends(bool blends);
  bool desktop_blends() const { return blends_; }

 signals:
  // A left-button drag ended (on release after a press on the window), moved or not.
  void moved();

 protected:
  // Runs on every show, before the window is kept out of captures.
  virtual void on_show() {}
  platform::Backend& backend() const { return backend_; }
  // Cuts the window to what it draws now, when the desktop does not blend; call after anything
  // that changes where it draws. Shows and resizes do it themselves.
  void reshape();

  void resizeEvent(QResizeEvent* event) override;

  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  platform::Backend& backend_;
  DragPolicy drag_policy_;
  std::optional<QPoint> drag_offset_;
  bool dragging_ = false;
  bool kept_out_ = false;
  bool blends_ = true;
  bool shaped_ = false;
};

}  // namespace pellwyn::ui
