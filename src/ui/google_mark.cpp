#include "ui/google_mark.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <array>

namespace pellwyn::ui {

namespace {

// On the 48 x 48 grid: a ring of radius 15 around the centre, stroked 9 wide, cut into four
// arcs, and the blue bar that closes the "G". Angles in degrees, counter-clockwise from three
// o'clock; the arcs run clockwise as the mark is drawn.
struct Arc {
  const char* colour;
  qreal start;
  qreal sweep;
};
constexpr std::array<Arc, 4> ARCS{{
    {"#EA4335", 145.0, -100.0},  // red, across the top
    {"#FBBC05", 225.0, -80.0},   // yellow, on the left
    {"#34A853", 315.0, -90.0},   // green, along the bottom
    {"#4285F4", 0.0, -45.0},     // blue, down the right
}};
constexpr qreal GRID = 48.0;
constexpr qreal STROKE = 9.0;
const QRectF RING{9.0, 9.0, 30.0, 30.0};
const QRectF BAR{24.0, 19.5, 19.5, 9.0};
const char* const BLUE = "#4285F4";

}  // namespace

void paint_google_mark(QPainter& painter, const QRectF& box) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.topLeft());
  painter.scale(box.width() / GRID, box.height() / GRID);
  for (const Arc& arc : ARCS) {
    QPainterPath path;
    path.arcMoveTo(RING, arc.start);
    path.arcTo(RING, arc.start, arc.sweep);
    painter.strokePath(path, QPen(QColor(arc.colour), STROKE, Qt::SolidLine, Qt::FlatCap));
  }
  painter.fillRect(BAR, QColor(BLUE));
  painter.restore();
}

QPixmap google_mark_pixmap(int size, qreal device_pixel_ratio) {
  QPixmap pm(QSize(size, size) * device_pixel_ratio);
  pm.setDevicePixelRatio(device_pixel_ratio);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  paint_google_mark(p, QRectF(0, 0, size, size));
  return pm;
}

}  // namespace pellwyn::ui
