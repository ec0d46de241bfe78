// The resampling filters and the fixed-point weights of a resampling along one axis, made as the
// common imaging libraries make them so that the results agree bit for bit.
#include <array>
#include <cmath>
#include <numbers>

#include "vision/resample_p.h"

namespace pellwyn::vision::detail {

namespace {

double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double lanczos3(double x) { return (-3.0 <= x && x < 3.0) ? sinc(x) * sinc(x / 3.0) : 0.0; }

double triangle(double x) {
  x = std::abs(x);
  return x < 1.0 ? 1.0 - x : 0.0;
}

// Each output's window is centred on its place in the input, filled from the filter and divided by
// its sum. For 4 inputs to 2 outputs with the triangle, scale and support are 2 and the stride is
// 5. Output 0 has centre 1.0 and reads inputs 0 to 2 with raw weights 0.75, 0.75 and 0.25, stored
// as 3/7, 3/7 and 1/7 in fixed point.
Coefficients compute_coefficients(int in_size, int out_size, const Kernel& kernel) {
  const double scale = static_cast<double>(in_size) / out_size;
  // Shrinking stretches the filter over the inputs between two outputs; enlarging keeps its own
  // width.
  const double filter_scale = std::max(scale, 1.0);
  const double support = kernel.support * filter_scale;
  Coefficients c;
  c.stride = static_cast<int>(std::ceil(support)) * 2 + 1;
  c.first.resize(out_size);
  c.count.resize(out_size);
  c.weights.assign(static_cast<size_t>(out_size) * c.stride, 0);
  std::vector<double> raw(c.stride);
  for (int i = 0; i < out_size; ++i) {
    const double centre = (i + 0.5) * scale;
    int first = static_cast<int>(centre - support + 0.5);
    first = std::max(first, 0);
    int end = static_cast<int>(centre + support + 0.5);
    end = std::min(end, in_size);
    const int n = std::min(end - first, c.stride);
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
      raw[j] = kernel.fn((first + j - centre + 0.5) / filter_scale);
      sum += raw[j];
    }
    int32_t* k = &c.weights[static_cast<size_t>(i) * c.stride];
    for (int j = 0; j < n; ++j) {
      const double w = (sum != 0.0 ? raw[j] / sum : raw[j]) * (1 << PRECISION_BITS);
      // The cast drops the fraction towards zero, so the half takes the weight's sign: -2.7
      // becomes -3.2, then -3.
      k[j] = static_cast<int32_t>(w < 0 ? w - 0.5 : w + 0.5);
    }
    c.first[i] = first;
    c.count[i] = std::max(n, 0);
  }
  return c;
}

}  // namespace

const Kernel LANCZOS{lanczos3, 3.0};
const Kernel TRIANGLE{triangle, 1.0};

std::shared_ptr<const Coefficients> make_coefficients(int in_size, int out_size,
                                                      const Kernel& kernel) {
  // The function alone stands for the kernel in the key. Support is not compared, so a Kernel with
  // another support needs its own function.
  struct Entry {
    int in_size = -1, out_size = -1;
    double (*fn)(double) = nullptr;
    std::shared_ptr<const Coefficients> weights;
  };
  constexpr size_t KEPT = 8;
  thread_local std::array<Entry, KEPT> kept;
  thread_local size_t next = 0;
  for (const Entry& e : kept)
    if (e.weights && e.in_size == in_size && e.out_size == out_size && e.fn == kernel.fn)
      return e.weights;
  auto weights =
      std::make_shared<const Coefficients>(compute_coefficients(in_size, out_size, kernel));
  // Slots are overwritten in turn, however recently an entry was used.
  kept[next] = Entry{in_size, out_size, kernel.fn, weights};
  next = (next + 1) % KEPT;
  return weights;
}

}  // namespace pellwyn::vision::detail
