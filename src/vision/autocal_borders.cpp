// Border scoring: the edge maps of the working frame and the prefix sums that rate a cell's
// borders.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "vision/autocal_detail.h"
#include "vision/imaging.h"

namespace pellwyn::vision::autocal {

namespace {

int ifloor(double v) { return static_cast<int>(std::floor(v)); }

// Counts of gradient values, four interleaved tables so that neighbouring increments do not
// wait on each other.
struct Histogram {
  std::array<std::array<uint32_t, 256>, 4> parts{};
  size_t n = 0;
  void add(const uint8_t* values, size_t count) {
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
      for (int k = 0; k < 4; ++k) ++parts[k][values[i + k]];
    for (; i < count; ++i) ++parts[0][values[i]];
    n += count;
  }
};

// Pixels strictly above the 75th percentile of all gradient values count as edges. The values are
// whole grey levels, so the percentile is read off their histogram and "above" becomes "at least"
// the next whole level.
uint8_t edge_level(const Histogram& h) {
  const size_t n = h.n;
  if (n == 0) return 255;
  std::array<uint64_t, 256> hist{};
  for (int v = 0; v < 256; ++v)
    hist[v] = h.parts[0][v] + h.parts[1][v] + h.parts[2][v] + h.parts[3][v];
  const double pos = static_cast<double>(n - 1) * 0.75;
  const uint64_t k = static_cast<uint64_t>(std::floor(pos));
  auto value_at = [&](uint64_t index) {
    uint64_t seen = 0;
    for (int v = 0; v < 256; ++v) {
      seen += hist[v];
      if (seen > index) return v;
    }
    return 255;
  };
  const int a = value_at(k), b = value_at(std::min<uint64_t>(k + 1, n - 1));
  const double p75 = a + (b - a) * (pos - static_cast<double>(k));
  return static_cast<uint8_t>(std::min(255.0, std::floor(p75) + 1));
}

// Gradients of a screen are mostly flat: their 75th percentile is a level or two. So the values
// equal to each of the few lowest levels are counted sixteen at a time, and the whole histogram
// is only made when the percentile lies above them.
struct LowCounts {
  static constexpr int LEVELS = 8;
  std::array<uint64_t, LEVELS> equal{};
  size_t n = 0;

  void add(const uint8_t* v, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    // Byte counters take at most 255 steps before they are emptied.
    while (i + 16 <= count) {
      __m128i acc[LEVELS];
      for (__m128i& a : acc) a = _mm_setzero_si128();
      const size_t end = i + std::min<size_t>((count - i) / 16, 255) * 16;
      for (; i < end; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i));
        for (int l = 0; l < LEVELS; ++l)
          acc[l] = _mm_sub_epi8(acc[l], _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(l))));
      }
      for (int l = 0; l < LEVELS; ++l) {
        const __m128i sums = _mm_sad_epu8(acc[l], _mm_setzero_si128());
        equal[l] += static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
                    static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
      }
    }
#endif
    for (; i < count; ++i)
      if (v[i] < LEVELS) ++equal[v[i]];
    n += count;
  }
};

// The edge level (as edge_level) when both values around the 75th percentile are among the
// counted levels; none otherwise.
std::optional<uint8_t> low_edge_level(const LowCounts& c) {
  if (c.n == 0) return 255;
  const double pos = static_cast<double>(c.n - 1) * 0.75;
  const uint64_t k = static_cast<uint64_t>(std::floor(pos));
  auto value_at = [&](uint64_t index) -> std::optional<int> {
    uint64_t seen = 0;
    for (int v = 0; v < LowCounts::LEVELS; ++v) {
      seen += c.equal[v];
      if (seen > index) return v;
    }
    return std::nullopt;
  };
  const auto a = value_at(k), b = value_at(std::min<uint64_t>(k + 1, c.n - 1));
  if (!a || !b) return std::nullopt;
  const double p75 = *a + (*b - *a) * (pos - static_cast<double>(k));
  return static_cast<uint8_t>(std::min(255.0, std::floor(p75) + 1));
}

// The level for `count` gradient values at `v`, counted as `low` says.
uint8_t level_of(const LowCounts& low, const uint8_t* v, size_t count) {
  if (const auto level = low_edge_level(low)) return *level;
  Histogram h;
  h.add(v, count);
  return edge_level(h);
}

// The sum of n bytes, sixteen at a time.
int32_t sum_bytes(const uint8_t* p, int n) {
  int i = 0;
  int32_t sum = 0;
#if defined(__SSE2__)
  __m128i acc = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16)
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                          _mm_setzero_si128()));
  sum = _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
#endif
  for (; i < n; ++i) sum += p[i];
  return sum;
}

}  // namespace

Borders::Borders(const uint8_t* rows, int height)
    : h_(height),
      gx_(static_cast<size_t>(height) * GX_W),
      gy_(static_cast<size_t>(std::max(height - 1, 0)) * WORK_WIDTH),
      down_(static_cast<size_t>(height + 1) * GX_W),
      across_(static_cast<size_t>(std::max(height - 1, 0)) * (WORK_WIDTH + 1)) {
  const int H = h_, W = WORK_WIDTH, GY_H = std::max(H - 1, 0);
  const uint8_t* px = rows;
  const size_t gx_n = static_cast<size_t>(H) * GX_W, gy_n = static_cast<size_t>(GY_H) * W;
  // Each row of gradients is counted while it is still in the cache.
  LowCounts hx, hy;
  for (int y = 0; y < H; ++y) {
    const uint8_t* row = px + static_cast<size_t>(y) * W;
    uint8_t* out = gx_.get() + static_cast<size_t>(y) * GX_W;
    for (int x = 0; x < GX_W; ++x) out[x] = static_cast<uint8_t>(std::abs(row[x] - row[x + 1]));
    hx.add(out, GX_W);
    if (y >= GY_H) continue;
    out = gy_.get() + static_cast<size_t>(y) * W;
    for (int x = 0; x < W; ++x) out[x] = static_cast<uint8_t>(std::abs(row[x] - row[x + W]));
    hy.add(out, W);
  }
  const uint8_t tx = level_of(hx, gx_.get(), gx_n), ty = level_of(hy, gy_.get(), gy_n);

  // A border that wobbles by a pixel still forms an unbroken line once each edge pixel also
  // marks its neighbours across the line.
  std::fill_n(down_.get(), GX_W, 0);
  std::vector<uint8_t> mark(GX_W + 2, 0);
  for (int y = 0; y < H; ++y) {
    const uint8_t* g = gx_.get() + static_cast<size_t>(y) * GX_W;
    for (int x = 0; x < GX_W; ++x) mark[x + 1] = g[x] >= tx;
    const uint16_t* prev = down_.get() + static_cast<size_t>(y) * GX_W;
    uint16_t* next = down_.get() + static_cast<size_t>(y + 1) * GX_W;
    for (int x = 0; x < GX_W; ++x)
      next[x] = static_cast<uint16_t>(prev[x] + (mark[x] | mark[x + 1] | mark[x + 2]));
  }
  // A pixel marks the vertical-edge map when it or a neighbour above or below reaches the level.
  const std::vector<uint8_t> none(W, 0);
  for (int y = 0; y < GY_H; ++y) {
    const uint8_t* above = y > 0 ? gy_.get() + static_cast<size_t>(y - 1) * W : none.data();
    const uint8_t* mid = gy_.get() + static_cast<size_t>(y) * W;
    const uint8_t* below = y + 1 < GY_H ? mid + W : none.data();
    uint16_t* acc = across_.get() + static_cast<size_t>(y) * (W + 1);
    acc[0] = 0;
    int x = 0;
#if defined(__SSE2__)
    // Running totals of sixteen marks at a time: the marks' own running totals within the group
    // (at most 16, so bytes hold them), widened and added to the total before the group.
    const __m128i level = _mm_set1_epi8(static_cast<char>(ty)), one = _mm_set1_epi8(1);
    __m128i carry = _mm_setzero_si128();
    for (; x + 16 <= W; x += 16) {
      auto load = [x](const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
      };
      const __m128i m = _mm_max_epu8(_mm_max_epu8(load(above), load(mid)), load(below));
      __m128i run = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(m, level), m), one);
      run = _mm_add_epi8(run, _mm_slli_si128(run, 1));
      run = _mm_add_epi8(run, _mm_slli_si128(run, 2));
      run = _mm_add_epi8(run, _mm_slli_si128(run, 4));
      run = _mm_add_epi8(run, _mm_slli_si128(run, 8));
      const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(run, _mm_setzero_si128()), carry);
      const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(run, _mm_setzero_si128()), carry);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + x + 1), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(acc + x + 9), hi);
      const __m128i last = _mm_shufflehi_epi16(hi, 0xFF);
      carry = _mm_unpackhi_epi64(last, last);
    }
#endif
    for (; x < W; ++x) {
      const bool set = std::max({above[x], mid[x], below[x]}) >= ty;
      acc[x + 1] = static_cast<uint16_t>(acc[x] + set);
    }
  }
}

Signal Borders::gx_column_means(int y0, int y1) const {
  y0 = std::max(y0, 0);
  y1 = std::min(y1, h_);
  Signal out(GX_W, 0.0);
  if (y1 <= y0) return out;
  std::vector<int32_t> sums(GX_W, 0);
  for (int y = y0; y < y1; ++y) {
    const uint8_t* g = gx_.get() + static_cast<size_t>(y) * GX_W;
    for (int x = 0; x < GX_W; ++x) sums[x] += g[x];
  }
  for (int x = 0; x < GX_W; ++x) out[x] = static_cast<float>(sums[x]) / static_cast<float>(y1 - y0);
  return out;
}

Signal Borders::gy_row_means(int x0, int x1) const {
  x0 = std::max(x0, 0);
  x1 = std::min(x1, WORK_WIDTH);
  const int rows = std::max(h_ - 1, 0);
  Signal out(rows, 0.0);
  if (x1 <= x0) return out;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* g = gy_.get() + static_cast<size_t>(y) * WORK_WIDTH;
    out[y] = static_cast<float>(sum_bytes(g + x0, x1 - x0)) / static_cast<float>(x1 - x0);
  }
  return out;
}

double Borders::vertical(int px, int y0, int y1, int slack) const {
  const int lo = std::max(0, px - slack), hi = std::min(GX_W, px + slack + 1);
  y0 = std::max(y0, 0);
  y1 = std::min(y1, h_);
  if (hi <= lo || y1 <= y0) return 0;
  const uint16_t* a = down_.get() + static_cast<size_t>(y0) * GX_W;
  const uint16_t* b = down_.get() + static_cast<size_t>(y1) * GX_W;
  int best = 0;
  for (int x = lo; x < hi; ++x) best = std::max(best, b[x] - a[x]);
  return static_cast<double>(best) / (y1 - y0);
}

double Borders::horizontal(int py, int x0, int x1, int slack) const {
  const int lo = std::max(0, py - slack), hi = std::min(h_ - 1, py + slack + 1);
  x0 = std::max(x0, 0);
  x1 = std::min(x1, WORK_WIDTH);
  if (hi <= lo || x1 <= x0) return 0;
  int best = 0;
  for (int y = lo; y < hi; ++y) {
    const uint16_t* row = across_.get() + static_cast<size_t>(y) * (WORK_WIDTH + 1);
    best = std::max(best, row[x1] - row[x0]);
  }
  return static_cast<double>(best) / (x1 - x0);
}

double Borders::score(int x, int y, int card_w, int card_h) const {
  // Rounded corners carry no straight border, so each side is measured without its ends.
  const int y0 = std::max(0, y + ifloor(card_h * 0.06));
  const int y1 = std::min(h_, y + ifloor(card_h * 0.94));
  const int x0 = std::max(0, x + ifloor(card_w * 0.06));
  const int x1 = std::min(WORK_WIDTH, x + ifloor(card_w * 0.94));
  if (y1 <= y0 || x1 <= x0) return 0;
  const int slack = std::max(2, card_w / 24);
  return 0.25 * (vertical(x, y0, y1, slack) + vertical(x + card_w, y0, y1, slack) +
                 horizontal(y, x0, x1, slack) + horizontal(y + card_h, x0, x1, slack));
}

}  // namespace pellwyn::vision::autocal
