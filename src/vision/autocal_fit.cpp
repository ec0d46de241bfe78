// Fitting the pack's shape to a grid of cells, and snapping the grid onto the cards' real
// borders.
#include <algorithm>
#include <cmath>
#include <optional>

#include "vision/autocal_detail.h"

namespace pellwyn::vision::autocal {

namespace {

int ifloor(double v) { return static_cast<int>(std::floor(v)); }

// The median of the steps between consecutive positions (the mean of the middle two for an even
// count), rounded.
int median_step(const Positions& pos) {
  std::vector<double> steps;
  for (size_t i = 1; i < pos.size(); ++i) steps.push_back(pos[i] - pos[i - 1]);
  return round_even(median(std::move(steps)));
}

}  // namespace

std::optional<Block> fit_block(const std::vector<std::vector<double>>& grid, int expected,
                               FitRule rule) {
  const int rows = static_cast<int>(grid.size());
  const int cols = rows ? static_cast<int>(grid[0].size()) : 0;
  std::optional<Block> best;
  if (expected < 1) return best;
  for (int per_row = 1; per_row <= cols; ++per_row) {
    const int need = (expected + per_row - 1) / per_row;
    if (need > std::min(rows, MAX_ROWS)) continue;
    for (int c0 = 0; c0 + per_row <= cols; ++c0) {
      double floor = 1e300, ceiling = 0;
      for (int i = 0; i < need * per_row; ++i) {
        const double s = grid[i / per_row][c0 + i % per_row];
        if (i < expected)
          floor = std::min(floor, s);
        else
          ceiling = std::max(ceiling, s);
      }
      // The pack is flanked by empty cells: beside every row, and under the last one.
      for (int r = 0; r < need; ++r) {
        if (c0 > 0) ceiling = std::max(ceiling, grid[r][c0 - 1]);
        if (c0 + per_row < cols) ceiling = std::max(ceiling, grid[r][c0 + per_row]);
      }
      if (need < rows)
        for (int c = c0; c < c0 + per_row; ++c) ceiling = std::max(ceiling, grid[need][c]);
      if (floor < rule.min_border || ceiling * rule.min_contrast > floor) continue;
      const double margin = floor - ceiling;
      if (!best || margin > best->margin) best = Block{margin, c0, per_row};
    }
  }
  return best;
}

int snap(const Signal& profile, const Positions& starts, int lo, int hi, int outward) {
  if (lo > hi) return lo;
  const int n = static_cast<int>(profile.size());
  auto total = [&](int d) {
    double sum = 0;
    for (int s : starts)
      if (s + d >= 0 && s + d < n) sum += profile[s + d];
    return sum;
  };
  int best = lo;
  double best_total = total(lo);
  for (int d = lo + 1; d <= hi; ++d) {
    const double t = total(d);
    if (t > best_total) best = d, best_total = t;
  }
  // A border is several pixels wide and peaks in its middle; walk to its outer shoulder so the
  // rectangle covers the whole card.
  if (outward != 0) {
    const double shoulder = best_total * EDGE_SHOULDER;
    while (best + outward >= lo && best + outward <= hi && total(best + outward) >= shoulder)
      best += outward;
  }
  return best;
}

namespace {

// For each region row, the strongest horizontal gradient next to any of the chain's left
// borders or their partner right borders.
Signal row_signal(const Borders& b, int card_w, const Positions& lefts, int smooth_k) {
  std::vector<int> lanes;
  for (int p : lefts)
    for (int pos : {p, p + card_w})
      if (pos >= 0 && pos < Borders::GX_W) lanes.push_back(pos);
  if (lanes.size() < 2) return {};
  Signal sig(b.height(), 0.0);
  for (int y = 0; y < b.height(); ++y) {
    int m = 0;
    for (int pos : lanes)
      for (int x = std::max(0, pos - 1); x <= std::min(Borders::GX_W - 1, pos + 1); ++x)
        m = std::max(m, static_cast<int>(b.gx(y, x)));
    sig[y] = m;
  }
  return smooth(sig, smooth_k);
}

}  // namespace

Placements place_cards(const Borders& b, int card_w, const Positions& lefts, int expected,
                       int width, int height) {
  const int H = b.height();
  const double ideal = card_w * CARD_ASPECT;
  if (!(height * MIN_CARD_H <= ideal && ideal <= height * MAX_CARD_H) || ideal >= H ||
      lefts.size() < 2)
    return {};
  const int col_pitch = median_step(lefts);
  if (col_pitch < card_w || lefts[0] > width * PACK_LEFT) return {};

  const Signal rows_sig = row_signal(b, card_w, lefts, std::max(3, ifloor(ideal) / 24));
  if (rows_sig.empty()) return {};
  const double lit = 0.35 * percentile(rows_sig, 95);
  if (lit <= 0) return {};
  const Bands bands = merge_split_rows(runs(rows_sig, lit, ifloor(ideal * 0.35)), ifloor(ideal));
  if (bands.empty()) return {};
  // The pack is the highest group of cards: its first row begins in the top quarter.
  if (ifloor(height * TOP_MARGIN) + bands[0].first > height * PACK_TOP) return {};

  Placements best;
  auto keep = [](std::optional<Placement>& slot, const Placement& p) {
    if (!slot || p.margin > slot->margin) slot = p;
  };
  for (size_t i = 0; i < bands.size() && i < SEED_BANDS; ++i) {
    const auto [band_top, band_bottom] = bands[i];
    const int card_h = band_bottom - band_top;
    if (card_h < ideal * (1 - ASPECT_TOLERANCE) || card_h > ideal * (1 + ASPECT_TOLERANCE))
      continue;
    int row_pitch = round_even(card_h * SINGLE_ROW_PITCH);
    bool seen = false;
    if (i + 1 < bands.size()) {
      const int step = bands[i + 1].first - band_top;
      if (card_h <= step && step <= card_h * MAX_PITCH_RATIO) row_pitch = step, seen = true;
    }
    if (row_pitch < card_h) continue;
    const Positions xs = lattice(lefts[0], col_pitch, card_w, Borders::GX_W);
    Positions ys;
    for (int y : lattice(band_top, row_pitch, card_h, H))
      if (y >= bands[0].first - row_pitch / 4) ys.push_back(y);
    if (xs.empty() || ys.empty() || xs.size() * ys.size() < static_cast<size_t>(expected)) continue;
    std::vector<std::vector<double>> grid(ys.size(), std::vector<double>(xs.size()));
    for (size_t r = 0; r < ys.size(); ++r)
      for (size_t c = 0; c < xs.size(); ++c) grid[r][c] = b.score(xs[c], ys[r], card_w, card_h);
    if (const auto block = fit_block(grid, expected, WRITTEN_FIT))
      keep(best.written,
           {block->margin, card_w, card_h, col_pitch, row_pitch, seen, *block, xs, ys});
    if (const auto block = fit_block(grid, expected, LENIENT_FIT))
      keep(best.lenient,
           {block->margin, card_w, card_h, col_pitch, row_pitch, seen, *block, xs, ys});
  }
  return best;
}

std::optional<Reading> snap_reading(const Borders& b, const Placement& p, int expected, int width) {
  const int H = b.height();
  const int per_row = p.block.per_row;
  const int need = (expected + per_row - 1) / per_row;
  Positions cols(p.xs.begin() + p.block.first_col, p.xs.begin() + p.block.first_col + per_row);
  Positions rows(p.ys.begin(), p.ys.begin() + need);
  if (cols[0] > width * PACK_LEFT) return std::nullopt;
  const int slack = std::max(2, p.card_w / 12);

  // The grid came from a two-pixel width bucket and from thresholded row bands, so it sits a few
  // pixels inside the cards; one rigid shift for all columns (and one for all rows) puts it on
  // the real borders without letting a single row lock onto a type line.
  const Signal col_profile = b.gx_column_means(rows[0], std::min(H, rows.back() + p.card_h));
  const int col_shift = snap(col_profile, cols, -slack, slack, -1);
  for (int& c : cols) c += col_shift;
  const int width_px = snap(col_profile, cols, p.card_w - slack, p.col_pitch - 1, +1);

  const Signal row_profile = b.gy_row_means(cols[0], cols.back() + width_px);
  const int row_shift = snap(row_profile, rows, -slack, slack, -1);
  for (int& r : rows) r += row_shift;
  const int height_px = std::min(round_even(width_px * CARD_ASPECT), p.row_pitch);

  Reading reading{p.margin, {}, per_row, p.col_pitch, p.row_pitch, p.row_pitch_seen};
  for (int i = 0; i < expected; ++i)
    reading.rects.push_back({cols[i % per_row], rows[i / per_row], width_px, height_px});
  return reading;
}

std::optional<Reading> read_cards(const Borders& b, int card_w, const Positions& lefts,
                                  int expected, int width, int height) {
  const auto placed = place_cards(b, card_w, lefts, expected, width, height).written;
  if (!placed) return std::nullopt;
  return snap_reading(b, *placed, expected, width);
}

}  // namespace pellwyn::vision::autocal
