/*
 * Formats window records for reports and turns optional floating-point bounds into whole-point
 * rectangles.
 */
#include "platform/macos/window_list.h"

#include <cmath>

namespace pellwyn::platform::macos {

std::string rect_text(const ScreenRect& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.width) + ", " + std::to_string(r.height) + ")";
}

std::string flag_text(bool flag) { return flag ? "True" : "False"; }

namespace {

int rounded(std::optional<double> value) {
  // NaN and infinity also become 0, because converting them to int is undefined.
  if (!value || !std::isfinite(*value)) return 0;
  // The default rounding mode takes halves to the even neighbour.
  return static_cast<int>(std::nearbyint(*value));
}

}  // namespace

// For example, x 10.5 gives 10, y 11.5 gives 12 and a missing height gives 0.
ScreenRect rounded_bounds(std::optional<double> x, std::optional<double> y,
                          std::optional<double> width, std::optional<double> height) {
  return {rounded(x), rounded(y), rounded(width), rounded(height)};
}

}  // namespace pellwyn::platform::macos
