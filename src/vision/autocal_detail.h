#pragma once
// The stages of the card-slot detector, exposed for autocal.cpp, autocal_fit.cpp and their tests
// only. Everything is measured on a grey working copy of the frame, 960 pixels wide.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "vision/imaging.h"
#include "vision/scratch.h"

namespace pellwyn::vision::autocal {

inline constexpr int WORK_WIDTH = 960;
inline constexpr double TOP_MARGIN = 0.1;
inline constexpr double BOTTOM_MARGIN = 0.04;
inline constexpr double CARD_ASPECT = 1.3968253968253967;  // 88 / 63
inline constexpr double ASPECT_TOLERANCE = 0.18;
inline constexpr double MIN_CARD_W = 0.045;
inline constexpr double MAX_CARD_W = 0.18;
inline constexpr double MIN_CARD_H = 0.11;
inline constexpr double MAX_CARD_H = 0.38;
inline constexpr double MAX_PITCH_RATIO = 1.35;
inline constexpr double SINGLE_ROW_PITCH = 1.1;
inline constexpr double MIN_BORDER = 0.8;
inline constexpr double MIN_CONTRAST = 1.25;
inline constexpr int WIDTH_CANDIDATES = 6;
inline constexpr int COLUMN_CHAINS = 3;
inline constexpr int MAX_WIDTHS = 9;
inline constexpr int SEED_BANDS = 3;
inline constexpr double PACK_BAND = 0.4;
inline constexpr double PACK_TOP = 0.25;
inline constexpr double PACK_LEFT = 0.35;
inline constexpr double EDGE_SHOULDER = 0.45;
inline constexpr int MAX_ROWS = 4;

using Signal = std::vector<double>;
using Positions = std::vector<int>;
using Band = std::pair<int, int>;  // [start, end) rows
using Bands = std::vector<Band>;

// Nearest integer, halves to the even neighbour.
int round_even(double v);
// Linear interpolation between the two nearest sorted values, at (n - 1) * q / 100.
double percentile(std::vector<double> values, double q);

// Strongest local edges, one per cluster, ascending.
Positions peaks(const Signal& sig, double floor, int min_gap);
std::optional<int> near(const Positions& peaks, int target, int slack);
std::vector<int> candidate_widths(const Positions& peaks, int lo, int hi);
Bands runs(const Signal& sig, double thresh, int min_len);
Signal smooth(const Signal& sig, int k);
Bands merge_split_rows(const Bands& bands, int card_h);
// Chains are ranked longest first. With `enough` above 0, a chain longer than `enough` columns
// ranks as if it were exactly that long (a pack of two cards is shown no better by a chain of
// six than by one of two), so edge strength decides between them.
std::vector<Positions> column_chains(const Positions& peaks, const Signal& colsig, int card_w,
                                     int limit, int enough = 0);
// The chains of both rankings from one search: the longest first, then those that rank highest
// at the pack's own length and are not already listed.
std::vector<Positions> column_chains_for_pack(const Positions& peaks, const Signal& colsig,
                                              int card_w, int limit, int expected);
Positions lattice(int anchor, int pitch, int span, int size);

// Rates cells by the completeness of their four borders from prefix sums over widened edge
// maps, so any border costs two table reads whatever its length. The gradients are whole grey
// levels (differences of 8-bit values), kept as bytes.
class Borders {
 public:
  // `rows`: the measured band of the working frame, `height` rows of WORK_WIDTH grey levels. They
  // are read only while the tables are built.
  Borders(const uint8_t* rows, int height);

  int height() const { return h_; }
  static constexpr int GX_W = WORK_WIDTH - 1;
  uint8_t gx(int y, int x) const { return gx_[static_cast<size_t>(y) * GX_W + x]; }
  uint8_t gy(int y, int x) const { return gy_[static_cast<size_t>(y) * WORK_WIDTH + x]; }

  // Mean of gx down every column over rows [y0, y1), and of gy along every row over columns
  // [x0, x1), as 32-bit floats give them (the sums of whole grey levels are exact).
  Signal gx_column_means(int y0, int y1) const;
  Signal gy_row_means(int x0, int x1) const;

  double vertical(int px, int y0, int y1, int slack) const;
  double horizontal(int py, int x0, int x1, int slack) const;
  double score(int x, int y, int card_w, int card_h) const;

 private:
  int h_;
  // Every entry is written before it is read, so the tables reuse the thread's buffers as they
  // are left.
  Scratch<uint8_t> gx_;  // h_ x 959
  Scratch<uint8_t> gy_;  // (h_ - 1) x 960
  // Counts of at most a few hundred (the height of a working frame, the width 960) fit 16 bits.
  Scratch<uint16_t> down_;    // (h_ + 1) x 959
  Scratch<uint16_t> across_;  // (h_ - 1) x 961
};

struct Block {
  double margin = 0;
  int first_col = 0;
  int per_row = 0;
};
// How sure the lattice must be of a placement: its faintest card scores at least `min_border`
// and beats its strongest empty cell by the factor `min_contrast` (0: not compared). The lenient
// rule hands the judgement to the border bands measured in the full frame (refine), which tell
// a card from lines of the background that happen to frame an empty cell, and a card whose side
// fades into a dark background from no card.
struct FitRule {
  double min_border = MIN_BORDER;
  double min_contrast = MIN_CONTRAST;
};
inline constexpr FitRule WRITTEN_FIT{};
inline constexpr FitRule LENIENT_FIT{0.7, 0.0};
std::optional<Block> fit_block(const std::vector<std::vector<double>>& grid, int expected,
                               FitRule rule = WRITTEN_FIT);
int snap(const Signal& profile, const Positions& starts, int lo, int hi, int outward = 0);

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;  // x in gradient columns, y in region rows
};
struct Reading {
  double margin = 0;
  std::vector<Rect> rects;
  int per_row = 0;                   // cards per row of the fitted block
  int col_pitch = 0, row_pitch = 0;  // lattice pitches, working pixels
  // Whether the row pitch was measured between two rows of cards rather than assumed from the
  // height of a single row.
  bool row_pitch_seen = false;
};
std::optional<Reading> read_cards(const Borders& borders, int card_w, const Positions& lefts,
                                  int expected, int width, int height);

// The pack's placement on one lattice before it is snapped onto the borders: what read_cards
// finds, kept so that a reading is only snapped when it is looked at.
struct Placement {
  double margin = 0;
  int card_w = 0, card_h = 0, col_pitch = 0, row_pitch = 0;
  bool row_pitch_seen = false;
  Block block;
  Positions xs, ys;
};
// The best placement on one width and column chain under each of the two rules.
struct Placements {
  std::optional<Placement> written, lenient;
};
Placements place_cards(const Borders& borders, int card_w, const Positions& lefts, int expected,
                       int width, int height);
// The reading of a placement, its grid snapped onto the strongest edges; none when the pack's
// first column lies too far right.
std::optional<Reading> snap_reading(const Borders& borders, const Placement& placement,
                                    int expected, int width);

// A card's outer border found across one line of the lattice, in frame pixels (a position
// between pixels: x = 10 is the boundary between pixel columns 9 and 10).
struct BorderFit {
  double position = 0;
  double contrast = 0;  // how much darker the border band is than both its sides, grey levels
};

// Where the dark band of a card's border ends in a profile across it. `profile[i]` is the mean
// grey level of pixel `first + i` across the edge; `outward` is -1 when the card lies towards
// higher positions (a left or top edge), +1 otherwise; `band` is the border band's width in
// pixels; only boundaries in [lo, hi] are considered. The position is to a fraction of a pixel;
// none when no band there is darker than both its sides.
std::optional<BorderFit> locate_border(const std::vector<double>& profile, int first, int outward,
                                       int band, int lo, int hi);

// The contrast of a border band whose outer side is `boundary` (see locate_border), or none when
// the template does not fit inside the profile. The band's own level is read from `band_levels`
// (the same positions), which may be stricter than the mean profile.
// A band paler than `palest` counts as none; `against` says which of its sides it must be
// darker than.
enum class Against { Both, Inside, Outside };
std::optional<double> band_contrast(const std::vector<double>& profile,
                                    const std::vector<double>& band_levels, int first, int outward,
                                    int band, int boundary, double palest = 255.0,
                                    Against against = Against::Both);
// The band's outer side near `boundary`, to a fraction of a pixel.
double subpixel_border(const std::vector<double>& profile, int first, int outward, int boundary);

struct RefinedRect {
  double x = 0, y = 0, w = 0, h = 0;  // frame pixels
};

// What marks a card's side in the full frame. Dark: a black border band, darker than both the
// card's frame inside it and whatever lies outside. Light: a silver or gold border, lighter than
// both. Inner: a black border against the card's frame alone, for a scene as dark as the border,
// where the card's edge lies a border's width out from the band's inner side.
enum class BandModel { Dark, Light, Inner };

// The card rectangles of a reading (working-frame pixels, rows counted from `top`) moved onto
// the cards' outer borders in the full frame; none when some card does not show a border band
// where the lattice put it, or when the cells around the pack show cards too (more cards on
// screen than asked: then `more_cards`, if given, is set).
std::optional<std::vector<RefinedRect>> refine(const RgbImage& frame, const Reading& reading,
                                               int work_h, int top, bool* more_cards = nullptr,
                                               BandModel model = BandModel::Dark);

}  // namespace pellwyn::vision::autocal
