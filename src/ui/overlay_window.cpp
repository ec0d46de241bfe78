#include "ui/overlay_window.h"

#include <QMouseEvent>
#include <algorithm>

#include "ui/overlay_switches.h"

namespace pellwyn::ui {

QPoint drag_anywhere(QPoint target, QSize /*size*/) { return target; }

QPoint keep_inside(const std::optional<QRect>& area, QPoint target, QSize size) {
  if (!area) return target;
  const int max_x = area->left() + std::max(0, area->width() - size.width());
  const int max_y = area->top() + std::max(0, area->height() - size.height());
  return {std::max(area->left(), std::min(target.x(), max_x)),
          std::max(area->top(), std::min(target.y(), max_y))};
}

OverlayWindow::OverlayWindow(Qt::WindowFlags extra_flags, platform::Backend& backend)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool | extra_flags),
      backend_(backend) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void OverlayWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Native window settings can be reset while hidden, so they are applied on every show.
  on_show();
  set_kept_out_of_captures(true);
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
    dragging_ = false;
    emit moved();
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace pellwyn::ui
