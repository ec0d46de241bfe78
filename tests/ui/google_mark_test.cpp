#include "ui/google_mark.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <cmath>

#include "ui_test_app.h"

namespace pellwyn::ui {
namespace {

// A point on the 48 x 48 grid and what the mark shows there.
struct Probe {
  const char* where;
  double x;
  double y;
  const char* colour;  // nullptr: transparent
};

// Middle of the stroke at `degrees` (counter-clockwise from three o'clock) on the ring.
Probe on_ring(const char* where, double degrees, const char* colour) {
  const double r = degrees * 3.14159265358979 / 180.0;
  return {where, 24.0 + 15.0 * std::cos(r), 24.0 - 15.0 * std::sin(r), colour};
}

// Each arc in its place, the bar, and the gaps that make it a "G": the opening at the upper
// right, the hollow centre and the corners.
TEST(GoogleMark, EachColourInItsPlaceAtEverySizeAndScale) {
  const Probe probes[] = {
      on_ring("top", 95, "#EA4335"),          on_ring("left", 185, "#FBBC05"),
      on_ring("bottom", 270, "#34A853"),      on_ring("lower right", 338, "#4285F4"),
      {"bar", 40.0, 24.0, "#4285F4"},         on_ring("opening", 30, nullptr),
      {"hollow centre", 17.0, 24.0, nullptr}, {"corner", 2.0, 2.0, nullptr},
  };
  const struct {
    int size;
    qreal dpr;
  } scales[] = {{48, 1.0}, {18, 2.0}, {96, 1.5}};
  for (const auto& scale : scales) {
    const QImage image = google_mark_pixmap(scale.size, scale.dpr).toImage();
    const double physical = scale.size * scale.dpr;
    ASSERT_EQ(image.width(), qRound(physical));
    for (const Probe& probe : probes) {
      SCOPED_TRACE(testing::Message() << probe.where << " at " << scale.size << " x" << scale.dpr);
      const QColor got =
          image.pixelColor(int(probe.x * physical / 48.0), int(probe.y * physical / 48.0));
      if (!probe.colour) {
        EXPECT_EQ(got.alpha(), 0);
        continue;
      }
      const QColor want(probe.colour);
      EXPECT_EQ(got.alpha(), 255);
      EXPECT_NEAR(got.red(), want.red(), 8);
      EXPECT_NEAR(got.green(), want.green(), 8);
      EXPECT_NEAR(got.blue(), want.blue(), 8);
    }
  }
}

}  // namespace
}  // namespace pellwyn::ui
