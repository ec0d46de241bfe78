// The discrete cosine transform the art hash is built on. Even lengths split recursively into
// their even and odd parts, which keeps exact zeros for constant and mirror-symmetric inputs.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "vision/imaging.h"

namespace pellwyn::vision {

namespace {

// Cosine tables for the first `count` outputs of a length-n DCT-II. An even length is split
// into its even part (a half-length DCT of the folded sums) and its odd part (a direct sum over
// the folded differences), which keeps exact zeros for constant and mirror-symmetric inputs.
struct DctPlan {
  size_t n = 0, count = 0;
  bool split = false;
  std::vector<double> table;  // direct: count x n; split: odd outputs x n/2
  std::vector<DctPlan> half;  // the even part, when split
  // Scratch for apply; a plan is used by one thread at a time.
  mutable std::vector<double> folded, even;

  DctPlan(size_t length, size_t outputs) : n(length), count(std::min(outputs, length)) {
    const double pi = std::numbers::pi;
    split = n >= 2 && n % 2 == 0;
    if (!split) {
      table.resize(count * n);
      for (size_t k = 0; k < count; ++k)
        for (size_t i = 0; i < n; ++i)
          table[k * n + i] = std::cos(pi * static_cast<double>(k * (2 * i + 1)) / (2.0 * n));
      return;
    }
    const size_t m = n / 2, odd = count / 2;
    table.resize(odd * m);
    for (size_t k = 0; k < odd; ++k)
      for (size_t i = 0; i < m; ++i)
        table[k * m + i] =
            std::cos(pi * static_cast<double>((2 * k + 1) * (2 * i + 1)) / (2.0 * n));
    half.emplace_back(m, (count + 1) / 2);
    folded.resize(2 * m);
    even.resize((count + 1) / 2);
  }

  // `in` has n values spaced `step` apart; out receives `count` values, contiguous.
  void apply(const double* in, size_t step, double* out) const {
    if (!split) {
      for (size_t k = 0; k < count; ++k) {
        double s = 0.0;
        for (size_t i = 0; i < n; ++i) s += in[i * step] * table[k * n + i];
        out[k] = 2.0 * s;
      }
      return;
    }
    const size_t m = n / 2;
    double* u = folded.data();
    double* v = folded.data() + m;
    for (size_t i = 0; i < m; ++i) {
      u[i] = in[i * step] + in[(n - 1 - i) * step];
      v[i] = in[i * step] - in[(n - 1 - i) * step];
    }
    half.front().apply(u, 1, even.data());
    for (size_t k = 0; k < even.size(); ++k) out[2 * k] = even[k];
    for (size_t k = 0; k < count / 2; ++k) {
      double s = 0.0;
      for (size_t i = 0; i < m; ++i) s += v[i] * table[k * m + i];
      out[2 * k + 1] = 2.0 * s;
    }
  }
};

}  // namespace

void dct_ii(const double* in, std::size_t n, double* out, std::size_t count) {
  if (n == 0 || count == 0) return;
  DctPlan(n, count).apply(in, 1, out);
}

std::vector<double> dct_ii_2d(const std::vector<double>& values, int rows, int cols, int keep_rows,
                              int keep_cols) {
  keep_rows = std::clamp(keep_rows, 0, rows);
  keep_cols = std::clamp(keep_cols, 0, cols);
  if (keep_rows == 0 || keep_cols == 0) return {};
  const size_t r = static_cast<size_t>(rows), c = static_cast<size_t>(cols);
  // Down the columns, keeping only the low rows the row pass will read.
  const DctPlan column_plan(r, static_cast<size_t>(keep_rows));
  std::vector<double> column(static_cast<size_t>(keep_rows));
  std::vector<double> partial(static_cast<size_t>(keep_rows) * c);
  for (size_t x = 0; x < c; ++x) {
    column_plan.apply(values.data() + x, c, column.data());
    for (int k = 0; k < keep_rows; ++k) partial[k * c + x] = column[k];
  }
  const DctPlan row_plan(c, static_cast<size_t>(keep_cols));
  std::vector<double> out(static_cast<size_t>(keep_rows) * keep_cols);
  for (int k = 0; k < keep_rows; ++k)
    row_plan.apply(partial.data() + k * c, 1, out.data() + k * keep_cols);
  return out;
}

}  // namespace pellwyn::vision
