// Moves the fitted lattice onto the cards' outer borders, measured in the full frame. The
// lattice comes from a working copy a fraction of the frame's size and from edge signals that
// cannot tell a card's outer border from its shadow or from the inner line of its frame; across
// each edge, though, a card shows one unmistakable pattern: a dark border band, darker than the
// frame inside it and than whatever lies outside (background or shadow). The band's outer side
// is the card's edge, found to a fraction of a pixel where the grey level crosses halfway
// between the band and the outside.
#include <algorithm>
#include <array>
#include <cmath>

#include "vision/autocal_detail.h"
#include "vision/autocal_refine_p.h"

namespace pellwyn::vision::autocal {

namespace {

// The border band is about 4 % of the card's width; a slightly narrower template still fits
// inside it whatever the rounding.
constexpr double BAND = 0.035;
// How far from the lattice's estimate an edge is looked for, as a fraction of the card width.
constexpr double SEARCH = 0.15;
// How far the lattice's card width may be off: narrower by more than wider, as the lattice may
// have found the inner line of the cards' frames instead of their outer border.
constexpr double WIDTH_SLACK = 0.15, WIDER_SLACK = 0.25;
// A border band this much darker than both its sides (grey levels) stands out clearly; fits
// within ALMOST of the best are equally good.
constexpr double CLEAR_CONTRAST = 24.0, ALMOST = 0.95;
// How far the measured height may differ from the card's shape at the measured width.
constexpr double ASPECT_KEPT = 0.02;
// How far a line may stray from the lattice's even spacing, as a fraction of the card width.
constexpr double SPACING_TOLERANCE = 0.02;

double mean_of(const std::vector<double>& p, int a, int b) {  // [a, b), indexes into p
  double s = 0;
  for (int i = a; i < b; ++i) s += p[i];
  return s / std::max(1, b - a);
}

uint8_t grey_at(const RgbImage& f, int x, int y) {
  const uint8_t* p = f.data.data() + (static_cast<size_t>(y) * f.width + x) * 3;
  return static_cast<uint8_t>((19595u * p[0] + 38470u * p[1] + 7471u * p[2] + 32768u) >> 16);
}

// The value that would stand at index `at` (< n) if v[0, n) were sorted; v may be reordered. The
// few largest values are tracked directly when `at` is near the end.
uint8_t nth_smallest(uint8_t* v, size_t n, size_t at) {
  constexpr size_t TRACKED = 8;
  const size_t m = n - at;  // the m-th largest
  // Otherwise by counts: first of the value's high half, then of its low half.
  if (m > TRACKED) {
    std::array<uint16_t, 16> high{}, low{};
    for (size_t i = 0; i < n; ++i) ++high[v[i] >> 4];
    size_t above = 0;  // values in higher buckets
    int h = 15;
    for (; h > 0 && above + high[h] < m; --h) above += high[h];
    for (size_t i = 0; i < n; ++i)
      if (v[i] >> 4 == h) ++low[v[i] & 15];
    int l = 15;
    for (; l > 0 && above + low[l] < m; --l) above += low[l];
    return static_cast<uint8_t>(h << 4 | l);
  }
  std::array<uint8_t, TRACKED> top{};  // the m largest so far, descending
  size_t have = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t x = v[i];
    if (have == m && x <= top[m - 1]) continue;
    size_t j = have < m ? have++ : m - 1;
    for (; j > 0 && top[j - 1] < x; --j) top[j] = top[j - 1];
    top[j] = x;
  }
  return top[m - 1];
}

}  // namespace

// Every side of a line spans the same across-range (that of the first side).
Line measure_line(const RgbImage& f, const std::vector<Side>& sides, int outward, int lo, int hi,
                  int band, BandModel model, Against against, bool capped) {
  Line line;
  line.outward = outward;
  line.lo = lo;
  if (sides.empty()) return line;
  line.first = sides[0].a0;
  const int n = sides[0].a1 - sides[0].a0 + 1;
  // Grey levels at samples along each side, held per across-position: samples[i * count + k].
  size_t count = 0;
  for (const Side& s : sides) {
    const int len = s.s1 - s.s0, step = std::max(1, len / ALONG);
    if (len > 0) count += static_cast<size_t>((len + step - 1) / step);
  }
  std::vector<uint8_t> samples(static_cast<size_t>(std::max(n, 0)) * count);
  std::vector<uint8_t> across(static_cast<size_t>(std::max(n, 0)));
  size_t k = 0;
  for (const Side& s : sides) {
    const int len = s.s1 - s.s0;
    if (len <= 0) continue;
    const int step = std::max(1, len / ALONG);
    const size_t first_k = k;
    if (s.vertical) {  // each sample is a run of pixels along a frame row
      for (int t = s.s0; t < s.s1; t += step, ++k) {
        grey_levels(f.data.data() + (static_cast<size_t>(t) * f.width + s.a0) * 3, across.data(),
                    across.size());
        for (int i = 0; i < n; ++i) samples[static_cast<size_t>(i) * count + k] = across[i];
      }
    } else {  // a frame row at a time, so the pixels are read in memory order
      for (int i = 0; i < n; ++i) {
        k = first_k;
        for (int t = s.s0; t < s.s1; t += step, ++k)
          samples[static_cast<size_t>(i) * count + k] = grey_at(f, t, s.a0 + i);
      }
      k = first_k + static_cast<size_t>((len + step - 1) / step);
    }
  }
  // A light band is a dark one in the negative.
  if (model == BandModel::Light)
    for (uint8_t& v : samples) v = static_cast<uint8_t>(255 - v);
  line.profile.reserve(std::max(n, 0));
  line.bright.reserve(std::max(n, 0));
  for (int i = 0; i < n; ++i) {
    uint8_t* v = samples.data() + static_cast<size_t>(i) * count;
    int sum = 0;
    for (size_t j = 0; j < count; ++j) sum += v[j];
    line.profile.push_back(count == 0 ? 0 : sum / static_cast<double>(count));
    // A border band is dark along the whole edge; the name or a line of text inside the card
    // is dark along only part of it.
    const size_t at = count * 9 / 10;
    line.bright.push_back(at < count ? nth_smallest(v, count, at) : 255);
  }
  const double palest = model == BandModel::Light || !capped ? 255.0 : DARKEST_BORDER;
  line.contrast.reserve(static_cast<size_t>(std::max(hi - lo + 1, 0)));
  for (int b = lo; b <= hi; ++b) {
    const auto c =
        band_contrast(line.profile, line.bright, line.first, outward, band, b, palest, against);
    line.contrast.push_back(c.value_or(Line::NO_FIT));
  }
  return line;
}

std::optional<double> band_contrast(const std::vector<double>& p,
                                    const std::vector<double>& band_levels, int first, int outward,
                                    int band, int boundary, double palest, Against against) {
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
  const double level = mean_of(band_levels, band0, band0 + band);
  if (level > palest) return std::nullopt;
  const double inside = mean_of(p, in0, in0 + k), outside = mean_of(p, out0, out0 + k);
  switch (against) {
    case Against::Inside:
      return inside - level;
    case Against::Outside:
      return outside - level;
    case Against::Both:
      break;
  }
  return std::min(outside, inside) - level;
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

// A border band is about 4 % of the card's width, and never wider than MAX_BORDER. Bands that
// typically read wider than WIDE_BORDER have a shadow or a glow as dark as the border around
// them (a fainter one leaves the band's outer side in place).
constexpr double TYPICAL_BORDER = 0.04, MAX_BORDER = 0.045, WIDE_BORDER = 0.0475;

// Where the band whose outer side is `boundary` meets the card's frame inside it: the profile
// crosses halfway between the band's level and the frame's, to a fraction of a pixel. None when
// it does not cross within a few band widths.
std::optional<double> inner_side(const Line& l, int boundary, int band) {
  const std::vector<double>& p = l.profile;
  const int n = static_cast<int>(p.size());
  const int k = std::max(2, band / 2), in = -l.outward;  // `in`: the step towards the card
  const int i = boundary - l.first;
  const int band0 = l.outward < 0 ? i : i - band;
  const int in0 = l.outward < 0 ? i + band : i - band - k;
  if (std::min(band0, in0) < 0 || std::max(band0 + band, in0 + k) > n) return std::nullopt;
  const double level = (mean_of(p, band0, band0 + band) + mean_of(p, in0, in0 + k)) / 2;
  const int start = l.outward < 0 ? i : i - 1;
  for (int j = start; std::abs(j - start) <= 3 * band; j += in) {
    if (j < 0 || j >= n || j + in < 0 || j + in >= n) break;
    if (p[j] < level && p[j + in] >= level)
      return l.first + j + 0.5 + in * (level - p[j]) / (p[j + in] - p[j]);
  }
  return std::nullopt;
}

// How wide the band whose outer side is `boundary` reads, or none where its inner side is not
// found.
std::optional<double> band_width(const Line& l, int boundary, int band) {
  const auto inner = inner_side(l, boundary, band);
  if (!inner) return std::nullopt;
  return (*inner - subpixel_border(l.profile, l.first, l.outward, boundary)) * -l.outward;
}

// The card's edge on a line fitted at `boundary`: the band's outer side, unless the cards' bands
// read wider than a border can be (`shadowed`: a shadow or glow as dark as the border around
// them) or their outer side cannot be seen (a dark scene); then a border's width out from the
// band's inner side.
double card_edge(const Line& l, int boundary, int band, double card_w, BandModel model,
                 bool shadowed) {
  const double outer = subpixel_border(l.profile, l.first, l.outward, boundary);
  if (model != BandModel::Inner && !shadowed) return outer;
  const auto inner = inner_side(l, boundary, band);
  if (!inner) return outer;
  if (model == BandModel::Inner) return *inner + l.outward * TYPICAL_BORDER * card_w;
  if ((*inner - outer) * -l.outward > MAX_BORDER * card_w)
    return *inner + l.outward * MAX_BORDER * card_w;
  return outer;
}

// The pair of lines, one per side, that best show border bands exactly `span` apart, chosen for
// all lines of the lattice at once: the boundary of the near side of each pair and the span.
struct PairFit {
  int span = 0;
  std::vector<int> near;
  double total = 0;
};

// How clearly a contrast marks a border band, 0 to 1: every band that stands out clearly
// counts the same, so the strongest lines of text inside a card do not outweigh a card's
// border against a dark background.
double clear(double contrast) { return std::clamp(contrast / CLEAR_CONTRAST, -1.0, 1.0); }

PairFit fit_span(const std::vector<Line>& near, const std::vector<Line>& far, int span) {
  PairFit fit{span, {}, 0};
  for (size_t i = 0; i < near.size(); ++i) {
    const Line& a = near[i];
    double best_sum = Line::NO_FIT;
    int best_b = a.lo;
    for (size_t j = 0; j < a.contrast.size(); ++j) {
      const int b = a.lo + static_cast<int>(j);
      const double sum = clear(a.contrast[j]) + clear(far[i].at(b + span));
      if (sum > best_sum) best_sum = sum, best_b = b;
    }
    fit.near.push_back(best_b);
    fit.total += best_sum;
  }
  return fit;
}

// Lattice lines are evenly spaced. A line whose fitted border strays from the spacing the others
// agree on has locked onto a neighbour's border band (seen from the wrong side) or onto something
// inside the card; it is fitted again close to where the others put it. False when no line can
// be placed there. The lattice pitch is only a guide: pitches the fitted lines themselves show
// within 15 % of it are tried too.
bool keep_spacing(PairFit& fit, const std::vector<Line>& near, const std::vector<Line>& far,
                  double pitch, int tol) {
  const int n = static_cast<int>(fit.near.size());
  if (n < 2) return true;
  int best_inliers = 0;
  double best_anchor = 0, best_pitch = pitch;
  auto inliers_of = [&](double anchor, int at, double p) {
    int count = 0;
    for (int c = 0; c < n; ++c) count += std::abs(fit.near[c] - (anchor + (c - at) * p)) <= tol;
    return count;
  };
  for (int i = 0; i < n; ++i) {
    std::vector<double> pitches{pitch};
    for (int j = i + 1; j < n; ++j) {
      const double p = static_cast<double>(fit.near[j] - fit.near[i]) / (j - i);
      if (std::abs(p - pitch) <= 0.15 * pitch) pitches.push_back(p);
    }
    for (double p : pitches) {
      const int count = inliers_of(fit.near[i], i, p);
      if (count > best_inliers)
        best_inliers = count, best_anchor = fit.near[i] - i * p, best_pitch = p;
    }
  }
  for (int c = 0; c < n; ++c) {
    const int predicted = static_cast<int>(std::lround(best_anchor + c * best_pitch));
    if (std::abs(fit.near[c] - predicted) <= tol) continue;
    double best_sum = Line::NO_FIT, best_side = Line::NO_FIT;
    int side_at = predicted;
    for (int b = predicted - tol; b <= predicted + tol; ++b) {
      const double sum = near[c].at(b) + far[c].at(b + fit.span);
      if (sum > best_sum) best_sum = sum, fit.near[c] = b;
      const double side = std::max(near[c].at(b), far[c].at(b + fit.span));
      if (side > best_side) best_side = side, side_at = b;
    }
    if (best_sum > 0) continue;
    // Something laid over the cards (a pop-up) can hide one side of a line's border: the other
    // side, where the spacing puts it, is enough.
    if (best_side < MIN_BAND_CONTRAST) return false;
    fit.near[c] = side_at;
  }
  return true;
}

}  // namespace

std::optional<std::vector<RefinedRect>> refine(const RgbImage& f, const Reading& r, int work_h,
                                               int top, bool* more_cards, BandModel model) {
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
  const Against against = model == BandModel::Inner ? Against::Inside : Against::Both;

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
    return measure_line(f, sides, outward, lo, hi, band, model, against);
  };
  const int w_lo = static_cast<int>(card_w * (1 - WIDTH_SLACK));
  // Cards in a row never overlap, so a card is narrower than the column pitch: a wider span
  // would pair a card's left border with its neighbour's.
  const int w_hi = std::min(static_cast<int>(std::ceil(card_w * (1 + WIDER_SLACK))),
                            static_cast<int>(r.col_pitch * sx) - 1);
  std::vector<Line> left_lines, right_lines;
  for (int c = 0; c < cols; ++c) {
    const int e = static_cast<int>(std::lround(left_est[c]));
    left_lines.push_back(column_line(c, e - reach, e + reach, -1));
    right_lines.push_back(column_line(c, e - reach + w_lo, e + reach + w_hi, +1));
  }

  // Across y, on the lattice's columns: the top and bottom sides of every row.
  auto row_line = [&](int k, int lo, int hi, int outward) {
    std::vector<Side> sides;
    const int a0 = std::max(0, lo - margin), a1 = std::min(f.height - 1, hi + margin);
    for (int c = 0; c < cards_in_row(k); ++c) {
      const int s0 = std::max(0, static_cast<int>(left_est[c] + EDGE_SPAN_START * card_w));
      const int s1 = std::min(f.width, static_cast<int>(left_est[c] + EDGE_SPAN_END * card_w));
      sides.push_back({false, a0, a1, s0, s1});
    }
    return measure_line(f, sides, outward, lo, hi, band, model, against);
  };
  const int h_lo = static_cast<int>(w_lo * CARD_ASPECT) - 1;
  int h_hi = static_cast<int>(std::ceil(w_hi * CARD_ASPECT)) + 1;
  // Rows never overlap either; but a pitch assumed from a single row's height (the short last
  // row too faint to show) is no limit: it may be shorter than the cards.
  if (rows > 1 && r.row_pitch_seen) h_hi = std::min(h_hi, static_cast<int>(r.row_pitch * sy) - 1);
  std::vector<Line> top_lines, bottom_lines;
  for (int k = 0; k < rows; ++k) {
    const int e = static_cast<int>(std::lround(top_est[k]));
    top_lines.push_back(row_line(k, e - reach, e + reach, -1));
    bottom_lines.push_back(row_line(k, e - reach + h_lo, e + reach + h_hi, +1));
  }

  // Width and height together: a card's height is its width times the card's aspect, so a pair
  // of bands that only looks like a card across one axis (a card's border and its neighbour's,
  // seen from outside) finds no partner across the other.
  std::vector<PairFit> across_y;
  for (int span = h_lo; span <= h_hi; ++span)
    across_y.push_back(fit_span(top_lines, bottom_lines, span));
  struct Fit {
    double total;
    PairFit x, y;
  };
  std::vector<Fit> fits;
  double best_total = 0;
  for (int span = w_lo; span <= w_hi; ++span) {
    PairFit x = fit_span(left_lines, right_lines, span);
    const int tall = static_cast<int>(std::lround(span * CARD_ASPECT));
    std::optional<Fit> best;
    for (int t = std::max(h_lo, tall - 1); t <= std::min(h_hi, tall + 1); ++t) {
      const PairFit& y = across_y[t - h_lo];
      const double total = x.total / cols + y.total / rows;
      if (!best || total > best->total) best = Fit{total, x, y};
    }
    if (!best) continue;
    best_total = std::max(best_total, best->total);
    fits.push_back(std::move(*best));
  }
  // Of the fits that show clear bands on all sides, the widest: a card's outer border encloses
  // every other band-like line of its face (the frame's inner line, the name, lines of text).
  std::optional<PairFit> xs, ys;
  for (const Fit& fit : fits)
    if (best_total > 0 && fit.total >= ALMOST * best_total) xs = fit.x, ys = fit.y;
  if (!xs || !ys) return std::nullopt;
  const int tol = std::max(2, static_cast<int>(std::lround(SPACING_TOLERANCE * card_w)));
  if (!keep_spacing(*xs, left_lines, right_lines, r.col_pitch * sx, tol) ||
      !keep_spacing(*ys, top_lines, bottom_lines, r.row_pitch * sy, tol))
    return std::nullopt;

  // A single card's band can read wide where dark art or a dark frame meets it; only when the
  // typical band on a side of the cards does is there a shadow on that side (a drop shadow falls
  // on two sides only).
  auto shadowed = [&](const std::vector<Line>& lines, const std::vector<int>& at, int shift) {
    std::vector<double> widths;
    for (size_t i = 0; i < lines.size(); ++i)
      if (const auto w = band_width(lines[i], at[i] + shift, band)) widths.push_back(*w);
    return !widths.empty() && median(widths) > WIDE_BORDER * card_w;
  };
  const bool left_shadow = shadowed(left_lines, xs->near, 0);
  const bool right_shadow = shadowed(right_lines, xs->near, xs->span);
  const bool top_shadow = shadowed(top_lines, ys->near, 0);
  const bool bottom_shadow = shadowed(bottom_lines, ys->near, ys->span);

  std::vector<double> lefts(cols), widths;
  for (int c = 0; c < cols; ++c) {
    const Line& l = left_lines[c];
    const Line& rr = right_lines[c];
    lefts[c] = card_edge(l, xs->near[c], band, card_w, model, left_shadow);
    widths.push_back(card_edge(rr, xs->near[c] + xs->span, band, card_w, model, right_shadow) -
                     lefts[c]);
  }
  const double width = median(widths);
  std::vector<double> tops(rows), heights;
  for (int k = 0; k < rows; ++k) {
    const Line& t = top_lines[k];
    const Line& b = bottom_lines[k];
    tops[k] = card_edge(t, ys->near[k], band, card_w, model, top_shadow);
    heights.push_back(card_edge(b, ys->near[k] + ys->span, band, card_w, model, bottom_shadow) -
                      tops[k]);
  }
  const double height = median(heights);
  // Bands of other colours than black are found among more look-alikes (a card's frame, the
  // screen's dark gaps between cards); a reading from them must at least keep the card's shape.
  if (model != BandModel::Dark && std::abs(height - width * CARD_ASPECT) > ASPECT_KEPT * height)
    return std::nullopt;

  // The lattice's own limit on the spacing, now against the cards' measured size: wider gaps
  // mean the columns (or rows) are not neighbouring cards of one pack.
  for (int c = 1; c < cols; ++c)
    if (lefts[c] - lefts[c - 1] > width * MAX_PITCH_RATIO || lefts[c] - lefts[c - 1] < width)
      return std::nullopt;
  for (int k = 1; k < rows; ++k)
    if (tops[k] - tops[k - 1] > height * MAX_PITCH_RATIO || tops[k] - tops[k - 1] < height)
      return std::nullopt;

  std::vector<RefinedRect> out;
  for (int i = 0; i < n; ++i) out.push_back({lefts[i % per_row], tops[i / per_row], width, height});
  const PackCheck check = check_pack(f, out, per_row, band, model);
  if (more_cards) *more_cards = check == PackCheck::MoreCards;
  if (check != PackCheck::Pack) return std::nullopt;
  return out;
}

}  // namespace pellwyn::vision::autocal
