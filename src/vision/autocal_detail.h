#pragma once
// The stages of the card-slot detector, exposed for autocal.cpp, autocal_fit.cpp and their tests
// only. Everything is measured on a grey working copy of the frame, 960 pixels wide.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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
std::vector<Positions> column_chains(const Positions& peaks, const Signal& colsig, int card_w,
                                     int limit);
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
  // Every entry is written before it is read, so the tables skip zero-filling.
  std::unique_ptr<uint8_t[]> gx_;      // h_ x 959
  std::unique_ptr<uint8_t[]> gy_;      // (h_ - 1) x 960
  std::unique_ptr<int32_t[]> down_;    // (h_ + 1) x 959
  std::unique_ptr<int32_t[]> across_;  // (h_ - 1) x 961
};

struct Block {
  double margin = 0;
  int first_col = 0;
  int per_row = 0;
};
std::optional<Block> fit_block(const std::vector<std::vector<double>>& grid, int expected);
int snap(const Signal& profile, const Positions& starts, int lo, int hi, int outward = 0);

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;  // x in gradient columns, y in region rows
};
struct Reading {
  double margin = 0;
  std::vector<Rect> rects;
};
std::optional<Reading> read_cards(const Borders& borders, int card_w, const Positions& lefts,
                                  int expected, int width, int height);

}  // namespace pellwyn::vision::autocal
