// Whether the screen shows more cards than were asked for: the cells around the fitted pack, and
// the pack's own cells, measured for a card's four border bands in the full frame.
#include <algorithm>
#include <cmath>
#include <vector>

#include "vision/autocal_refine_p.h"
#include "vision/imaging.h"

namespace pellwyn::vision::autocal {

namespace {

// Cells around the pack are searched this far (a fraction of the card's size) beyond the pack's
// own spacing, and hold a card when their border bands reach this share of a typical card's; a
// cell of the pack must reach LIVE_RATIO of it.
constexpr double AROUND = 0.35, AROUND_RATIO = 0.5, LIVE_RATIO = 0.3;
// How much darker than the card's own frame inside it a border band must be, in grey levels, to
// show a card whatever lies outside it.
constexpr double FRAMED = 24.0;

// How clearly a card of size w x h shows with its left side in [x_lo, x_hi] and its top in
// [y_lo, y_hi], its four border bands each placed where it shows best (one of the two ranges is
// a single place, give or take a couple of pixels): their mean contrast, and how many of them
// stand out at all. Nothing when the cell leaves the frame.
struct Evidence {
  double mean = 0;
  int sides = 0;   // border bands at least MIN_BAND_CONTRAST darker than both their sides
  int framed = 0;  // border bands at least FRAMED darker than the side towards the cell
};

// How much darker a border band whose outer side is `boundary` is than the pixels next to it
// towards the cell, along the whole edge; 0 where the band does not fit in the profile.
double inner_contrast(const Line& l, int boundary, int band) {
  const int n = static_cast<int>(l.profile.size());
  const int k = std::max(2, band / 2);
  const int i = boundary - l.first;
  const int band0 = l.outward < 0 ? i : i - band;
  const int in0 = l.outward < 0 ? i + band : i - band - k;
  if (std::min(band0, in0) < 0 || std::max(band0 + band, in0 + k) > n) return 0;
  double inside = 0, level = 0;
  for (int j = in0; j < in0 + k; ++j) inside += l.profile[j];
  for (int j = band0; j < band0 + band; ++j) level += l.bright[j];
  return inside / k - level / band;
}

Evidence card_evidence(const RgbImage& f, double x_lo, double x_hi, double y_lo, double y_hi,
                       double w, double h, int band, BandModel model, bool capped = true) {
  constexpr int NUDGE = 2;
  const int xa = static_cast<int>(std::floor(x_lo)) - NUDGE;
  const int xb = static_cast<int>(std::ceil(x_hi)) + NUDGE;
  const int ya = static_cast<int>(std::floor(y_lo)) - NUDGE;
  const int yb = static_cast<int>(std::ceil(y_hi)) + NUDGE;
  const int W = static_cast<int>(std::lround(w)), H = static_cast<int>(std::lround(h));
  const int margin = band + std::max(2, band / 2) + 3;
  // A light border may match its card's frame inside it: then only the outside shows it.
  const Against against = model == BandModel::Light   ? Against::Outside
                          : model == BandModel::Inner ? Against::Inside
                                                      : Against::Both;
  if (xa - margin < 0 || ya - margin < 0 || xb + W + margin >= f.width ||
      yb + H + margin >= f.height)
    return {};
  auto vertical = [&](int lo, int hi, int outward, int y) {
    const Side side{true, lo - margin, hi + margin, y + static_cast<int>(EDGE_SPAN_START * h),
                    y + static_cast<int>(EDGE_SPAN_END * h)};
    return measure_line(f, {side}, outward, lo, hi, band, model, against, capped);
  };
  auto horizontal = [&](int lo, int hi, int outward, int x) {
    const Side side{false, lo - margin, hi + margin, x + static_cast<int>(EDGE_SPAN_START * w),
                    x + static_cast<int>(EDGE_SPAN_END * w)};
    return measure_line(f, {side}, outward, lo, hi, band, model, against, capped);
  };
  int sides = 0;
  // The card's size is known to a fraction of a pixel, so the far side may lie a pixel either way.
  int framed = 0;
  auto best_pair = [&sides, &framed, band](const Line& a, const Line& b, int span, int& at) {
    double best = Line::NO_FIT, near_side = 0, far_side = 0;
    int far_at = 0;
    for (size_t j = 0; j < a.contrast.size(); ++j) {
      const int pos = a.lo + static_cast<int>(j);
      for (int d = -1; d <= 1; ++d) {
        const double far = b.at(pos + span + d);
        const double v = (std::max(0.0, a.contrast[j]) + std::max(0.0, far)) / 2;
        if (v > best)
          best = v, at = pos, far_at = pos + span + d, near_side = a.contrast[j], far_side = far;
      }
    }
    sides += (near_side >= MIN_BAND_CONTRAST) + (far_side >= MIN_BAND_CONTRAST);
    framed += (inner_contrast(a, at, band) >= FRAMED) + (inner_contrast(b, far_at, band) >= FRAMED);
    return best;
  };
  int x = xa, y = ya;
  double across_x, across_y;
  if (xb - xa >= yb - ya) {  // the place along x is open: find it on the known row first
    const int row = static_cast<int>(std::lround((y_lo + y_hi) / 2));
    across_x = best_pair(vertical(xa, xb, -1, row), vertical(xa + W, xb + W, +1, row), W, x);
    across_y = best_pair(horizontal(ya, yb, -1, x), horizontal(ya + H, yb + H, +1, x), H, y);
  } else {
    const int column = static_cast<int>(std::lround((x_lo + x_hi) / 2));
    across_y =
        best_pair(horizontal(ya, yb, -1, column), horizontal(ya + H, yb + H, +1, column), H, y);
    across_x = best_pair(vertical(xa, xb, -1, y), vertical(xa + W, xb + W, +1, y), W, x);
  }
  // A single card's side can vanish against a dark background (or its own shadow there), so the
  // card's evidence is the mean of its four sides rather than the weakest.
  return {(std::max(0.0, across_x) + std::max(0.0, across_y)) / 2, sides, framed};
}

}  // namespace

// Whether the cells around the pack hold cards as clearly as the pack's own: then the screen
// shows more cards than were asked for, and whatever block was fitted is not the pack. The cells
// looked at: beside each row, after the last card of a short last row, and the rows above and
// below the block, each within a third of a card of where a further card of the grid would be.
PackCheck check_pack(const RgbImage& f, const std::vector<RefinedRect>& cards, int per_row,
                     int band, BandModel model) {
  const int n = static_cast<int>(cards.size());
  const int rows = (n + per_row - 1) / per_row;
  const double w = cards[0].w, h = cards[0].h;
  std::vector<Evidence> cells;
  std::vector<double> live;
  for (const RefinedRect& c : cards) {
    cells.push_back(card_evidence(f, c.x, c.x, c.y, c.y, w, h, band, model));
    live.push_back(cells.back().mean);
  }
  const double typical = median(live);
  // A cell of the pack itself that shows no card: faint next to the others, and a border band
  // on at most two sides (a card against a dark background is faint too, but shows three). A
  // card whose surroundings are as dark as its border still shows the band against its own frame
  // on all four sides, where an empty place, the background inside as well as outside, does not.
  for (const Evidence& e : cells) {
    if ((e.mean < MIN_BAND_CONTRAST || (e.mean < LIVE_RATIO * typical && e.sides < 3)) &&
        e.framed < 4)
      return PackCheck::EmptyCell;
    // Bands other than a black border's have more look-alikes on a card's face: a card read by
    // them shows its band on three sides at least.
    if (model != BandModel::Dark && e.sides < 3) return PackCheck::EmptyCell;
  }
  // A light border can be darker than both its sides instead (a white frame inside, a light
  // background outside): a card beside the pack counts whichever way its band stands out.
  auto beside = [&](double x_lo, double x_hi, double y_lo, double y_hi) {
    Evidence e = card_evidence(f, x_lo, x_hi, y_lo, y_hi, w, h, band, model);
    if (model != BandModel::Light) return e;
    const Evidence dark =
        card_evidence(f, x_lo, x_hi, y_lo, y_hi, w, h, band, BandModel::Dark, false);
    return dark.mean > e.mean ? dark : e;
  };
  const double gap = AROUND * w, vgap = AROUND * h;
  std::vector<Evidence> around;
  // A border band looks the same from either side, so the pack's end may have been fitted to a
  // neighbour's border seen from outside: that neighbour then overlaps the pack by up to a band.
  // Where it would overlap, the pack's own border band supplies one of its sides, so such a place
  // holds a card only when it shows a band on all four.
  std::vector<Evidence> overlapping;
  for (int k = 0; k < rows; ++k) {
    const RefinedRect& first = cards[k * per_row];
    const RefinedRect& last = cards[std::min(n, (k + 1) * per_row) - 1];
    const bool short_row = (k + 1) * per_row > n;
    if (short_row) {  // the next place of the grid in this row, where the next card would go
      const double pitch = per_row > 1 ? cards[1].x - cards[0].x : w;
      const double x = last.x + pitch;
      around.push_back(beside(x, x, last.y, last.y));
    } else {
      around.push_back(beside(last.x + w, last.x + w + gap, last.y, last.y));
      overlapping.push_back(beside(last.x + w - band, last.x + w, last.y, last.y));
    }
    around.push_back(beside(first.x - w - gap, first.x - w, first.y, first.y));
    overlapping.push_back(beside(first.x - w, first.x - w + band, first.y, first.y));
  }
  for (int c = 0; c < std::min(per_row, n); ++c) {
    const RefinedRect& top = cards[c];
    const RefinedRect& bottom =
        cards[(rows - 1) * per_row + c < n ? (rows - 1) * per_row + c : (rows - 2) * per_row + c];
    around.push_back(beside(bottom.x, bottom.x, bottom.y + h, bottom.y + h + vgap));
    around.push_back(beside(top.x, top.x, top.y - h - vgap, top.y - h));
  }
  // A card beside the pack may stand against a darker background than the pack's own cards and
  // so show fainter bands; but it still shows one on at least three sides, where an empty place
  // shows at most two (a neighbour's side and a line of the background).
  // A pack read by other bands than black ones may hold cards whose band stands out the other
  // way from theirs, and so more faintly: two clear sides are enough there.
  const bool other_bands = model != BandModel::Dark;
  for (const Evidence& e : around)
    if (e.mean >= MIN_BAND_CONTRAST &&
        (e.mean >= AROUND_RATIO * typical || e.sides >= 3 ||
         (other_bands && e.mean >= 2 * MIN_BAND_CONTRAST && e.sides >= 2)))
      return PackCheck::MoreCards;
  for (const Evidence& e : overlapping)
    if (e.mean >= MIN_BAND_CONTRAST && e.sides >= 4) return PackCheck::MoreCards;
  return PackCheck::Pack;
}

}  // namespace pellwyn::vision::autocal
