#pragma once
// Google's four-colour "G" for the Google sign-in button, painted from fixed geometry so that no
// SVG renderer is needed on any system.
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace pellwyn::ui {

// Paints the mark into `box` (a square; the mark is drawn on a 48 x 48 grid scaled to it).
void paint_google_mark(QPainter& painter, const QRectF& box);
// A size x size pixmap of the mark on a transparent background, sharp at `device_pixel_ratio`.
QPixmap google_mark_pixmap(int size, qreal device_pixel_ratio = 1.0);

}  // namespace pellwyn::ui
