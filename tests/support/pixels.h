#pragma once
// Reading a screenshot as a player would: what colour a part of the screen shows.
#include <QImage>
#include <QRect>
#include <cstdlib>

namespace pellwyn::test {

// How many pixels of `image` in `area` lie within a small distance of `colour`.
inline int near_colour(const QImage& image, const QRect& area, QRgb colour) {
  int n = 0;
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
              std::abs(qBlue(p) - qBlue(colour)) <=
          60)
        ++n;
    }
  return n;
}

}  // namespace pellwyn::test
