/*
 * Paints the gem in a fixed design space and maps it to the pixel size asked for. The outline is
 * filled with a diagonal gradient; from DETAIL_FLOOR up, a lit facet and the facet lines are laid
 * over it. The icon repeats that painting for each listed size, so small entries stay plain and
 * larger ones carry the detail.
 */
#include "ui/logo.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <algorithm>

namespace pellwyn::ui {

namespace {

// Design space: y grows downwards; the gem spans x 14..86 (girdle) and y 30..88 (table..point).
constexpr double TABLE_Y = 30.0;
constexpr double GIRDLE_Y = 46.0;
constexpr double GIRDLE_LEFT = 14.0;
constexpr double GIRDLE_RIGHT = 86.0;
constexpr double GIRDLE_WIDTH = GIRDLE_RIGHT - GIRDLE_LEFT;
constexpr QPointF POINT{50.0, 88.0};
constexpr double MARGIN = 0.06;

// Where facet boundary i meets the girdle, for i from 0 to FACETS: 14, 28.4, 42.8 and so on to 86.
double ray_x(int i) { return GIRDLE_LEFT + GIRDLE_WIDTH * i / FACETS; }

// Maps design units to pixels; the scale follows the height alone, so the girdle's side corners
// run slightly past the pixmap's edges.
struct Mapping {
  double scale, dx, dy;
  // At size 100 the scale is 88 / 58, about 1.52, so the girdle is about 109 pixels wide and dx
  // about -4.6: both sides share the overhang equally.
  explicit Mapping(int size)
      : scale(size * (1.0 - 2.0 * MARGIN) / (POINT.y() - TABLE_Y)),
        dx((size - GIRDLE_WIDTH * scale) / 2.0),
        dy(MARGIN * size) {}
  QPointF operator()(double x, double y) const {
    return {dx + (x - GIRDLE_LEFT) * scale, dy + (y - TABLE_Y) * scale};
  }
};

}  // namespace

QPixmap gem_pixmap(int size) {
  QPixmap pixmap(size, size);
  // A new pixmap's content is undefined, so it is cleared before the painter opens on it.
  pixmap.fill(QColor(0, 0, 0, 0));
  const Mapping at(size);

  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);

  const QPolygonF outline{at(32, TABLE_Y), at(68, TABLE_Y), at(GIRDLE_RIGHT, GIRDLE_Y),
                          at(POINT.x(), POINT.y()), at(GIRDLE_LEFT, GIRDLE_Y)};
  QLinearGradient gradient(at(GIRDLE_LEFT, TABLE_Y), at(GIRDLE_RIGHT, POINT.y()));
  gradient.setColorAt(0.0, QColor(GOLD_200));
  gradient.setColorAt(0.45, QColor(GOLD_400));
  gradient.setColorAt(1.0, QColor(GOLD_500));
  painter.setBrush(gradient);
  painter.drawPolygon(outline);

  if (size >= DETAIL_FLOOR) {
    const QPolygonF lit{at(ray_x(LIT_INDEX), GIRDLE_Y), at(ray_x(LIT_INDEX + 1), GIRDLE_Y),
                        at(POINT.x(), POINT.y())};
    painter.setBrush(QColor(GOLD_200));
    painter.drawPolygon(lit);

    QColor ink(FACET_INK);
    ink.setAlphaF(0.55f);
    QPen pen(ink, std::max(1.0, 2.0 * at.scale));
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(at(GIRDLE_LEFT, GIRDLE_Y), at(GIRDLE_RIGHT, GIRDLE_Y));
    for (int i = 1; i < FACETS; ++i) {
      painter.drawLine(at(ray_x(i), GIRDLE_Y), at(POINT.x(), POINT.y()));
    }
  }
  // Painting has to finish before the pixmap is handed out.
  painter.end();
  return pixmap;
}

QIcon app_icon() {
  QIcon icon;
  for (int size : ICON_SIZES) icon.addPixmap(gem_pixmap(size));
  return icon;
}

}  // namespace pellwyn::ui
