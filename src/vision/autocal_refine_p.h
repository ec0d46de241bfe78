#pragma once
// The border measurements (autocal_lines.cpp) shared by the edge refinement (autocal_refine.cpp)
// and the check of the cells around the pack (autocal_around.cpp).
#include <optional>
#include <vector>

#include "vision/autocal_detail.h"

namespace pellwyn::vision::autocal {

// The faintest border band, in grey levels, that counts as a card's.
inline constexpr double MIN_BAND_CONTRAST = 8.0;
// The palest a black border band reads (grey levels): the darker lines of a card's coloured frame
// between a light border and the name or the art must not pass for one.
inline constexpr double DARKEST_BORDER = 48.0;
// Edges are measured away from the rounded corners.
inline constexpr double EDGE_SPAN_START = 0.15, EDGE_SPAN_END = 0.85;
// Samples taken along each edge of each card.
inline constexpr int ALONG = 16;

// One card side to measure: the across-range [a0, a1] of pixel positions, and the span along the
// edge [s0, s1).
struct Side {
  bool vertical;  // a left or right edge: the profile runs along x
  int a0, a1, s0, s1;
};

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

// The profile across a line of card sides and the contrast of a border band `band` pixels wide
// ending at every boundary of [lo, hi]; `outward` as locate_border. Every side of a line spans
// the same across-range (that of the first side). Unless `capped` is false, a dark band paler
// than DARKEST_BORDER counts as none.
Line measure_line(const RgbImage& f, const std::vector<Side>& sides, int outward, int lo, int hi,
                  int band, BandModel model = BandModel::Dark, Against against = Against::Both,
                  bool capped = true);

// Bands that typically read wider than WIDE_BORDER (of the card's width) have a shadow or a glow
// as dark as the border around them (a fainter one leaves the band's outer side in place).
inline constexpr double WIDE_BORDER = 0.0475;

// How wide the band whose outer side is `boundary` reads, or none where its inner side is not
// found.
std::optional<double> band_width(const Line& l, int boundary, int band);

// The card's edge on a line fitted at `boundary`: the band's outer side, unless the cards' bands
// read wider than a border can be (`shadowed`: a shadow or glow as dark as the border around
// them) or their outer side cannot be seen (a dark scene); then a border's width out from the
// band's inner side.
double card_edge(const Line& l, int boundary, int band, double card_w, BandModel model,
                 bool shadowed);

// Whether every cell of the pack shows a card and none of the cells around it does; otherwise
// whatever block was fitted is not the pack that was asked for.
enum class PackCheck {
  Pack,       // the cards, and only empty places around them
  EmptyCell,  // a cell of the pack shows no card: the block is misplaced
  MoreCards,  // the cells around hold cards too: the screen shows more cards than asked
};
PackCheck check_pack(const RgbImage& f, const std::vector<RefinedRect>& cards, int per_row,
                     int band, BandModel model = BandModel::Dark);

}  // namespace pellwyn::vision::autocal
