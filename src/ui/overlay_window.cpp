/*
 * Runs the shared behaviour of the overlay windows: capture exclusion, shape and dragging. Each
 * show reapplies the native settings in a fixed order, then cuts the window to its drawn pixels if
 * the desktop does not blend. A drag starts with a press that finds a policy, passes each new
 * position through that policy, and ends on release with a signal.
 */
#include "ui/overlay_window.h"

#include <QBitmap>
#include <QImage>
#include <QMouseEvent>
#include <QRegion>
#include <algorithm>

#include "ui/overlay_switches.h"

namespace pellwyn::ui {

QPoint drag_anywhere(QPoint target, QSize /*size*/) { return target; }

QPoint keep_inside(const std::optional<QRect>& area, QPoint target, QSize size) {
  if (!area) return target;
  // With an area starting at 100 and 1000 wide, a window 300 wide may go as far as x = 800. The
  // inner max keeps the limit from falling left of the area when the window is wider than it.
  const int max_x = area->left() + std::max(0, area->width() - size.width());
  const int max_y = area->top() + std::max(0, area->height() - size.height());
  return {std::max(area->left(), std::min(target.x(), max_x)),
          std::max(area->top(), std::min(target.y(), max_y))};
}

OverlayWindow::OverlayWindow(Qt::WindowFlags extra_flags, platform::Backend& backend)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | extra_flags),
      backend_(backend) {
  setAttribute(Qt::WA_TranslucentBackground);
  blends_ = backend_.blends_translucency();
}

void OverlayWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Native window settings can be reset while hidden, so they are applied on every show.
  on_show();
  // Overrides an earlier request to let captures see the window: that lasts only until the next
  // show.
  set_kept_out_of_captures(true);
  // A window made anew while hidden has lost its shape.
  shaped_ = false;
  reshape();
}

void OverlayWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  reshape();
}

void OverlayWindow::set_desktop_blends(bool blends) {
  if (blends == blends_) return;
  blends_ = blends;
  reshape();
}

void OverlayWindow::reshape() {
  // A change made while hidden needs no work here, since showEvent reshapes.
  if (!isVisible()) return;
  if (blends_) {
    if (shaped_) backend_.set_window_shape(this, std::nullopt);
    shaped_ = false;
    return;
  }
  // What the window draws, read back from a rendering of it: half-covered pixels count.
  QImage drawn(size(), QImage::Format_ARGB32_Premultiplied);
  // A new image holds undefined pixels, and leftovers would end up in the mask.
  drawn.fill(Qt::transparent);
  render(&drawn, QPoint(), QRegion(), RenderFlags(DrawWindowBackground | DrawChildren));
  const QImage mask = drawn.createAlphaMask(Qt::ThresholdAlphaDither);
  backend_.set_window_shape(this, mask.isNull() ? QRegion() : QRegion(QBitmap::fromImage(mask)));
  shaped_ = true;
}

void OverlayWindow::set_kept_out_of_captures(bool out) {
  if (out) {
    kept_out_ = hide_from_capture(this, backend_);
  } else {
    show_in_capture(this, backend_);
    kept_out_ = false;
  }
}

void OverlayWindow::mousePressEvent(QMouseEvent* event) {
  if (!drag_policy_ || event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // Where in the window it was grabbed: a press at (510, 420) on a window at (400, 300) gives
  // (110, 120), and moving to (600, 500) then asks for (490, 380).
  drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
  dragging_ = true;
  event->accept();
}

void OverlayWindow::mouseMoveEvent(QMouseEvent* event) {
  if (!drag_offset_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  move(drag_policy_(event->globalPosition().toPoint() - *drag_offset_, size()));
  event->accept();
}

void OverlayWindow::mouseReleaseEvent(QMouseEvent* event) {
  drag_offset_.reset();
  if (dragging_) {
    // Cleared before the signal, so a slot that asks dragging() gets false.
    dragging_ = false;
    emit moved();
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace pellwyn::ui
