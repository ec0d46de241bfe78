// Moves the fitted lattice onto the cards' outer borders, measured in the full frame. The
// lattice comes from a working copy a fraction of the frame's size and from edge signals that
// cannot tell a card's outer border from its shadow or from the inner line of its frame; across
// each edge, though, a card shows one unmistakable pattern: a dark border band, darker than the
// frame inside it and than whatever lies outside (background or shadow). The band's outer side
// is the card's edge, found to a fraction of a pixel where the grey level crosses halfway
// between the band and the outside.
#include <algorithm>
#include <cmath>

#include "vision/autocal_detail.h"

namespace pellwyn::vision::autocal {

namespace {

// The border band is about 4 % of the card's width; a slightly narrower template still fits
// inside it whatever the rounding.
constexpr double BAND = 0.035;
// How far from the lattice's estimate an edge is looked for, as a fraction of the card width.
constexpr double SEARCH = 0.15;
// How far the lattice's card width may be off, and the height the width implies.
constexpr double WIDTH_SLACK = 0.15, HEIGHT_SLACK = 0.03;
// Edges are measured away from the rounded corners.
constexpr double EDGE_SPAN_START = 0.15, EDGE_SPAN_END = 0.85;
// Samples taken along each edge of each card.
constexpr int ALONG = 48;

double mean_of(const std::vector<double>& p, int a, int b) {  // [a, b), indexes into p
  double s = 0;
  for (int i = a; i < b; ++i) s += p[i];
  return s / std::max(1, b - a);
}

uint8_t grey_at(const RgbImage& f, int x, int y) {
  const uint8_t* p = f.data.data() + (static_cast<size_t>(y) * f.width + x) * 3;
  return static_cast<uint8_t>((19595u * p[0] + 38470u * p[1] + 7471u * p[2] + 32768u) >> 16);
}

// One card side to measure: the across-range [a0, a1] of pixel positions, and the span along the
// edge [s0, s1).
struct Side {
  bool vertical;  // a left or right edge: the profile runs along x
  int a0, a1, s0, s1;
};

// Grey levels of each across-position at samples along the side, appended per position.
void add_samples(const RgbImage& f, const Side& s, std::vector<std::vector<uint8_t>>& samples) {
  const int n = s.a1 - s.a0 + 1;
  if (static_cast<int>(samples.size()) != n) samples.assign(n, {});
  const int len = s.s1 - s.s0;
  if (len <= 0) return;
  const int step = std::max(1, len / ALONG);
  for (int t = s.s0; t < s.s1; t += step)
    for (int i = 0; i < n; ++i)
      samples[i].push_back(s.vertical ? grey_at(f, s.a0 + i, t) : grey_at(f, t, s.a0 + i));
}

// The summed profile of a line's card sides, with the contrast of a border band ending at
// every boundary of [lo, hi] (absent where the template does not fit).
struct Line {
  std::vector<double> profile;  // mean grey level per across-position
  std::vector<double> bright;   // the brighter end of the levels along the edge, per position
  int first = 0, outward = 0, lo = 0;
  std::vector<double> contrast;
  double at(int boundary) const {
    const int i = boundary - lo;
    return i >= 0 && i < static_cast<int>(contrast.size()) ? contrast[i] : NO_FIT;
  }
  static constexpr double NO_FIT = -1e9;
};

Line measure_line(const RgbImage& f, const std::vector<Side>& sides, int outward, int lo, int hi,
                  int band) {
  Line line;
  line.outward = outward;
  line.lo = lo;
  if (sides.empty()) return line;
  std::vector<std::vector<uint8_t>> samples;
  for (const Side& s : sides) add_samples(f, s, samples);
  line.first = sides[0].a0;
  for (auto& v : samples) {
    double sum = 0;
    for (uint8_t x : v) sum += x;
    line.profile.push_back(v.empty() ? 0 : sum / static_cast<double>(v.size()));
    // A border band is dark along the whole edge; the name or a line of text inside the card
    // is dark along only part of it.
    const size_t at = v.size() * 9 / 10;
    if (at < v.size()) std::nth_element(v.begin(), v.begin() + static_cast<long>(at), v.end());
    line.bright.push_back(at < v.size() ? v[at] : 255);
  }
  for (int b = lo; b <= hi; ++b)
    line.contrast.push_back(
        band_contrast(line.profile, line.bright, line.first, outward, band, b)
            .value_or(Line::NO_FIT));
  return line;
}

}  // namespace

std::optional<double> band_contrast(const std::vector<double>& p,
                                    const std::vector<double>& band_levels, int first, int outward,
                                    int band, int boundary) {
  const int n = static_cast<int>(p.size());
  const int k = std::max(2, band / 2);
  const int i = boundary - first;  // the boundary sits before profile index i
  int band0, out0, in0;
  if (outward < 0)
    band0 = i, out0 = i - k, in0 = i + band;
  else
    band0 = i - band, out0 = i, in0 = i - band - k;
  const int low = std::min({band0, out0, in0});
  const int high = std::max({band0 + band, out0 + k, in0 + k});
  if (low < 0 || high > n) return std::nullopt;
  return std::min(mean_of(p, out0, out0 + k), mean_of(p, in0, in0 + k)) -
         mean_of(band_levels, band0, band0 + band);
}

double subpixel_border(const std::vector<double>& p, int first, int outward, int boundary) {
  // Where the profile crosses halfway between the band and the outside, among the pixels either
  // side of the boundary.
  const int n = static_cast<int>(p.size());
  const int i = boundary - first;
  const int in_band = outward < 0 ? i + 1 : i - 2, outside = outward < 0 ? i - 2 : i + 1;
  if (std::min(in_band, outside) < 0 || std::max(in_band, outside) >= n) return boundary;
  const double level = (p[in_band] + p[outside]) / 2;
  for (int j = std::max(0, i - 2); j + 1 < n && j <= i; ++j) {
    const double a = p[j], b = p[j + 1];
    const bool crosses = outward < 0 ? (a >= level && b < level) : (a < level && b >= level);
    if (crosses) return first + j + 0.5 + (a - level) / (a - b);
  }
  return boundary;
}

std::optional<BorderFit> locate_border(const std::vector<double>& p, int first, int outward,
                                       int band, int lo, int hi) {
  std::optional<BorderFit> best;
  int best_b = 0;
  for (int b = lo; b <= hi; ++b) {
    const auto c = band_contrast(p, p, first, outward, band, b);
    if (c && (!best || *c > best->contrast)) best = BorderFit{0, *c}, best_b = b;
  }
  if (!best || best->contrast <= 0) return std::nullopt;
  best->position = subpixel_border(p, first, outward, best_b);
  return best;
}

namespace {

// The pair of lines, one per side, that best show border bands exactly `span` apart, chosen for
// all lines of the lattice at once: the boundary of the near side of each pair and the span.
struct PairFit {
  int span = 0;
  std::vector<int> near;
  double total = 0;
};

std::optional<PairFit> fit_pairs(const std::vector<Line>& near, const std::vector<Line>& far,
                                 int span_lo, int span_hi) {
  std::optional<PairFit> best;
  for (int span = span_lo; span <= span_hi; ++span) {
    PairFit fit{span, {}, 0};
    for (size_t i = 0; i < near.size(); ++i) {
      const Line& a = near[i];
      double best_sum = Line::NO_FIT;
      int best_b = a.lo;
      for (size_t j = 0; j < a.contrast.size(); ++j) {
        const int b = a.lo + static_cast<int>(j);
        const double sum = a.contrast[j] + far[i].at(b + span);
        if (sum > best_sum) best_sum = sum, best_b = b;
      }
      fit.near.push_back(best_b);
      fit.total += best_sum;
    }
    if (!best || fit.total > best->total) best = std::move(fit);
  }
  if (!best || best->total <= 0) return std::nullopt;
  return best;
}

}  // namespace

std::optional<std::vector<RefinedRect>> refine(const RgbImage& f, const Reading& r, int work_h,
                                               int top) {
  const int n = static_cast<int>(r.rects.size());
  const int per_row = r.per_row;
  if (n == 0 || per_row <= 0) return std::nullopt;
  const int rows = (n + per_row - 1) / per_row;
  const int cols = std::min(per_row, n);
  const double sx = static_cast<double>(f.width) / WORK_WIDTH;
  const double sy = static_cast<double>(f.height) / work_h;
  const double card_w = r.rects[0].w * sx, card_h = r.rects[0].h * sy;
  const int band = std::max(2, static_cast<int>(std::lround(BAND * card_w)));
  const int reach = std::max(3, static_cast<int>(std::lround(SEARCH * card_w)));
  const int margin = band + std::max(2, band / 2) + 3;

  // Lattice estimates in frame pixels: a gradient column sits between two working pixels.
  std::vector<double> left_est(cols), top_est(rows);
  for (int c = 0; c < cols; ++c) left_est[c] = (r.rects[c].x + 1) * sx;
  for (int k = 0; k < rows; ++k) top_est[k] = (top + r.rects[k * per_row].y + 1) * sy;
  auto cards_in_row = [&](int k) { return std::min(per_row, n - k * per_row); };

  // Across x: the left and right sides of every column.
  auto column_line = [&](int c, int lo, int hi, int outward) {
    std::vector<Side> sides;
    const int a0 = std::max(0, lo - margin), a1 = std::min(f.width - 1, hi + margin);
    for (int k = 0; k * per_row + c < n; ++k) {
      const int s0 = std::max(0, static_cast<int>(top_est[k] + EDGE_SPAN_START * card_h));
      const int s1 = std::min(f.height, static_cast<int>(top_est[k] + EDGE_SPAN_END * card_h));
      sides.push_back({true, a0, a1, s0, s1});
    }
    return measure_line(f, sides, outward, lo, hi, band);
  };
  const int w_lo = static_cast<int>(card_w * (1 - WIDTH_SLACK));
  // Cards in a row never overlap, so a card is narrower than the column pitch: a wider span
  // would pair a card's left border with its neighbour's.
  const int w_hi = std::min(static_cast<int>(std::ceil(card_w * (1 + WIDTH_SLACK))),
                            static_cast<int>(r.col_pitch * sx) - 1);
  std::vector<Line> left_lines, right_lines;
  for (int c = 0; c < cols; ++c) {
    const int e = static_cast<int>(std::lround(left_est[c]));
    left_lines.push_back(column_line(c, e - reach, e + reach, -1));
    right_lines.push_back(column_line(c, e - reach + w_lo, e + reach + w_hi, +1));
  }
  const auto xs = fit_pairs(left_lines, right_lines, w_lo, w_hi);
  if (!xs) return std::nullopt;
  std::vector<double> lefts(cols), widths;
  for (int c = 0; c < cols; ++c) {
    const Line& l = left_lines[c];
    const Line& rr = right_lines[c];
    lefts[c] = subpixel_border(l.profile, l.first, -1, xs->near[c]);
    widths.push_back(subpixel_border(rr.profile, rr.first, +1, xs->near[c] + xs->span) - lefts[c]);
  }
  const double width = median(widths);

  // Across y: the card's height follows from its width; the top and bottom sides of every row
  // are looked for together.
  auto row_line = [&](int k, int lo, int hi, int outward) {
    std::vector<Side> sides;
    const int a0 = std::max(0, lo - margin), a1 = std::min(f.height - 1, hi + margin);
    for (int c = 0; c < cards_in_row(k); ++c) {
      const int s0 = std::max(0, static_cast<int>(lefts[c] + EDGE_SPAN_START * width));
      const int s1 = std::min(f.width, static_cast<int>(lefts[c] + EDGE_SPAN_END * width));
      sides.push_back({false, a0, a1, s0, s1});
    }
    return measure_line(f, sides, outward, lo, hi, band);
  };
  const double tall = width * CARD_ASPECT;
  const int h_lo = static_cast<int>(tall * (1 - HEIGHT_SLACK));
  int h_hi = static_cast<int>(std::ceil(tall * (1 + HEIGHT_SLACK)));
  if (rows > 1) h_hi = std::min(h_hi, static_cast<int>(r.row_pitch * sy) - 1);
  std::vector<Line> top_lines, bottom_lines;
  for (int k = 0; k < rows; ++k) {
    const int e = static_cast<int>(std::lround(top_est[k]));
    top_lines.push_back(row_line(k, e - reach, e + reach, -1));
    bottom_lines.push_back(row_line(k, e - reach + h_lo, e + reach + h_hi, +1));
  }
  const auto ys = fit_pairs(top_lines, bottom_lines, h_lo, h_hi);
  if (!ys) return std::nullopt;
  std::vector<double> tops(rows), heights;
  for (int k = 0; k < rows; ++k) {
    const Line& t = top_lines[k];
    const Line& b = bottom_lines[k];
    tops[k] = subpixel_border(t.profile, t.first, -1, ys->near[k]);
    heights.push_back(subpixel_border(b.profile, b.first, +1, ys->near[k] + ys->span) - tops[k]);
  }
  const double height = median(heights);

  std::vector<RefinedRect> out;
  for (int i = 0; i < n; ++i) out.push_back({lefts[i % per_row], tops[i / per_row], width, height});
  return out;
}

}  // namespace pellwyn::vision::autocal
