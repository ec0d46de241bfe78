// The measurements of one line of card sides: the grey-level profile across it, where a border
// band ends along it and how clearly, and where the card's edge lies given the band it shows.
#include <algorithm>
#include <array>
#include <cmath>

#include "vision/autocal_detail.h"
#include "vision/autocal_refine_p.h"

namespace pellwyn::vision::autocal {

namespace {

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

// A border band is about 4 % of the card's width, and never wider than MAX_BORDER.
constexpr double TYPICAL_BORDER = 0.04, MAX_BORDER = 0.045;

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

}  // namespace

std::optional<double> band_width(const Line& l, int boundary, int band) {
  const auto inner = inner_side(l, boundary, band);
  if (!inner) return std::nullopt;
  return (*inner - subpixel_border(l.profile, l.first, l.outward, boundary)) * -l.outward;
}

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

}  // namespace pellwyn::vision::autocal
