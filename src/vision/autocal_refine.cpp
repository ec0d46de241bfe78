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

}  // namespace

namespace {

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
