// Separable resampling in fixed point, bit-identical to the common imaging libraries: the
// horizontal pass first, stored as 8 bits, then the vertical pass.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "vision/imaging.h"
#include "vision/imaging_p.h"
#include "vision/resample_p.h"

#if defined(__SSE4_1__)
#include <smmintrin.h>
#elif defined(__SSSE3__)
#include <tmmintrin.h>
#endif

namespace pellwyn::vision {

namespace {

using detail::clip8;
using detail::Coefficients;
using detail::Kernel;
using detail::LANCZOS;
using detail::make_coefficients;
using detail::PRECISION_BITS;
using detail::TRIANGLE;
using detail::well_formed;

// Along each row: output i of every row mixes the window of input columns that starts at
// first[i], channel by channel.
template <int C>
void horizontal_pass(const uint8_t* src, int in_w, int rows, uint8_t* dst, const Coefficients& c) {
  const int outputs = static_cast<int>(c.first.size());
  for (int y = 0; y < rows; ++y) {
    const uint8_t* line = src + static_cast<size_t>(y) * in_w * C;
    uint8_t* out = dst + static_cast<size_t>(y) * outputs * C;
    for (int i = 0; i < outputs; ++i) {
      const int32_t* k = &c.weights[static_cast<size_t>(i) * c.stride];
      const uint8_t* in = line + static_cast<size_t>(c.first[i]) * C;
      int32_t acc[C];
      for (int ch = 0; ch < C; ++ch) acc[ch] = 1 << (PRECISION_BITS - 1);
      for (int j = 0; j < c.count[i]; ++j)
        for (int ch = 0; ch < C; ++ch) acc[ch] += k[j] * in[j * C + ch];
      for (int ch = 0; ch < C; ++ch) out[i * C + ch] = clip8(acc[ch]);
    }
  }
}

// One grey row held in a buffer with at least `stride` readable bytes past its end. Every
// window is taken at its full stride: the weights past a window's real length are zero, so the
// sum is the same and the loop has one fixed length the compiler can unroll and vectorise.
template <int STRIDE>
void horizontal_row(const uint8_t* row, uint8_t* out, const Coefficients& c, int stride,
                    size_t from = 0, size_t to = SIZE_MAX) {
  const int n = STRIDE > 0 ? STRIDE : stride;
  const size_t outputs = std::min(c.first.size(), to);
  for (size_t i = from; i < outputs; ++i) {
    const int32_t* k = &c.weights[i * c.stride];
    const uint8_t* in = row + c.first[i];
    int32_t acc = 1 << (PRECISION_BITS - 1);
    for (int j = 0; j < n; ++j) acc += k[j] * in[j];
    out[i] = clip8(acc);
  }
}

// Halving a width with the triangle filter gives every inner window the four inputs 2i - 1 to
// 2i + 2 weighed 1, 3, 3 and 1 eighths, which the fixed-point weights hold exactly: the output is
// then (a + 3b + 3c + d + 4) >> 3, a sum that fits 16 bits. `from` and `to` bound the outputs
// whose windows are exactly that (none when to <= from).
struct Halving {
  size_t from = 0, to = 0;
};

bool halving_window(const Coefficients& c, size_t i) {
  constexpr int32_t EIGHTH = 1 << (PRECISION_BITS - 3);
  const int32_t* k = &c.weights[i * c.stride];
  return c.stride >= 4 && c.count[i] == 4 && c.first[i] == 2 * static_cast<int>(i) - 1 &&
         k[0] == EIGHTH && k[1] == 3 * EIGHTH && k[2] == 3 * EIGHTH && k[3] == EIGHTH;
}

Halving halving_run(const Coefficients& c) {
  auto fits = [&](size_t i) { return halving_window(c, i); };
  Halving run;
  const size_t outputs = c.first.size();
  size_t i = 0;
  while (i < outputs && !fits(i)) ++i;
  run.from = i;
  while (i < outputs && fits(i)) ++i;
  run.to = i;
  return run;
}

// Outputs [from, to) of a halving (see halving_run); the rest of the row is left alone. Reads
// only inputs of those windows.
void horizontal_row_halving(const uint8_t* row, uint8_t* out, size_t from, size_t to) {
  size_t i = from;
#if defined(__SSSE3__)
  // Byte pairs (2i - 1, 2i) weighed (1, 3) and (2i + 1, 2i + 2) weighed (3, 1), eight outputs
  // per multiply-add.
  const __m128i one_three = _mm_set1_epi16(0x0301), three_one = _mm_set1_epi16(0x0103);
  const __m128i four = _mm_set1_epi16(4);
  auto eight = [&](size_t at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * at - 1));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * at + 1));
    const __m128i sum =
        _mm_add_epi16(_mm_maddubs_epi16(a, one_three), _mm_maddubs_epi16(b, three_one));
    return _mm_srli_epi16(_mm_add_epi16(sum, four), 3);
  };
  for (; i + 16 <= to; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(eight(i), eight(i + 8)));
#endif
  for (; i < to; ++i) {
    const uint8_t* p = row + 2 * i - 1;
    out[i] = static_cast<uint8_t>((p[0] + 3 * (p[1] + p[2]) + p[3] + 4) >> 3);
  }
}

#if defined(__SSE4_1__)
// The weights of every window split for 16-bit multiplies, w = 2048 hi + lo with 0 <= lo < 2048,
// in groups of eight taps (the taps past a window's stride are zero). Summing 2048 times the hi
// products and the lo products gives exactly the 32-bit sum of the whole weights: the total
// always fits in 32 bits, and a partial sum that wraps on the way comes back when it is added.
struct SplitWeights {
  int groups = 0;
  std::vector<int16_t> hi, lo;  // outputs x groups * 8

  explicit SplitWeights(const Coefficients& c) : groups((c.stride + 7) / 8) {
    const size_t taps = static_cast<size_t>(groups) * 8;
    hi.assign(c.first.size() * taps, 0);
    lo.assign(c.first.size() * taps, 0);
    for (size_t i = 0; i < c.first.size(); ++i)
      for (int j = 0; j < c.stride; ++j) {
        const int32_t w = c.weights[i * c.stride + j];
        hi[i * taps + j] = static_cast<int16_t>(w >> 11);  // floors, so lo is never negative
        lo[i * taps + j] = static_cast<int16_t>(w & 2047);
      }
  }
  // Readable bytes a window needs past its first input.
  size_t reach() const { return static_cast<size_t>(groups) * 8; }
};

// The same sums as horizontal_row, four outputs at a time. The row needs reach() readable bytes
// past every window's first input.
template <int GROUPS>
void horizontal_row_split(const uint8_t* row, uint8_t* out, const Coefficients& c,
                          const SplitWeights& sw) {
  const int groups = GROUPS > 0 ? GROUPS : sw.groups;
  const size_t outputs = c.first.size(), taps = static_cast<size_t>(groups) * 8;
  const __m128i half = _mm_set1_epi32(1 << (PRECISION_BITS - 1));
  size_t i = 0;
  for (; i + 4 <= outputs; i += 4) {
    __m128i sums[4];
    for (int q = 0; q < 4; ++q) {
      const uint8_t* in = row + c.first[i + q];
      const int16_t* hi = sw.hi.data() + (i + q) * taps;
      const int16_t* lo = sw.lo.data() + (i + q) * taps;
      __m128i acc_hi = _mm_setzero_si128(), acc_lo = _mm_setzero_si128();
      for (int g = 0; g < groups; ++g) {
        const __m128i px =
            _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 8 * g)));
        acc_hi = _mm_add_epi32(
            acc_hi,
            _mm_madd_epi16(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi + 8 * g))));
        acc_lo = _mm_add_epi32(
            acc_lo,
            _mm_madd_epi16(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo + 8 * g))));
      }
      sums[q] = _mm_add_epi32(_mm_slli_epi32(acc_hi, 11), acc_lo);
    }
    __m128i total =
        _mm_hadd_epi32(_mm_hadd_epi32(sums[0], sums[1]), _mm_hadd_epi32(sums[2], sums[3]));
    total = _mm_srai_epi32(_mm_add_epi32(total, half), PRECISION_BITS);
    // Saturating packs clip to 0-255 exactly as clip8 does.
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(total, total), total);
    const int32_t four = _mm_cvtsi128_si32(bytes);
    std::memcpy(out + i, &four, 4);
  }
  horizontal_row<0>(row, out, c, c.stride, i);
}
#endif

// The horizontal pass of a grey image whose row y is written by `fill_row(y, buffer)` into the
// first in_w bytes of a buffer padded with zeros.
template <class FillRow>
void horizontal_grey(int in_w, int rows, uint8_t* dst, const Coefficients& c, FillRow fill_row) {
  const size_t outputs = c.first.size();
  if (const Halving run = halving_run(c); run.to >= run.from + 16) {
    std::vector<uint8_t> buffer(static_cast<size_t>(in_w) + c.stride, 0);
    const uint8_t* row = buffer.data();
    for (int y = 0; y < rows; ++y) {
      fill_row(y, buffer.data());
      uint8_t* out = dst + static_cast<size_t>(y) * outputs;
      horizontal_row<0>(row, out, c, c.stride, 0, run.from);
      horizontal_row_halving(row, out, run.from, run.to);
      horizontal_row<0>(row, out, c, c.stride, run.to);
    }
    return;
  }
#if defined(__SSE4_1__)
  const SplitWeights sw(c);
  std::vector<uint8_t> buffer(static_cast<size_t>(in_w) + std::max<size_t>(sw.reach(), c.stride),
                              0);
  const uint8_t* row = buffer.data();
  for (int y = 0; y < rows; ++y) {
    fill_row(y, buffer.data());
    uint8_t* out = dst + static_cast<size_t>(y) * outputs;
    switch (sw.groups) {
      case 1:
        horizontal_row_split<1>(row, out, c, sw);
        break;
      case 2:
        horizontal_row_split<2>(row, out, c, sw);
        break;
      default:
        horizontal_row_split<0>(row, out, c, sw);
    }
  }
#else
  std::vector<uint8_t> buffer(static_cast<size_t>(in_w) + c.stride, 0);
  const uint8_t* row = buffer.data();
  for (int y = 0; y < rows; ++y) {
    fill_row(y, buffer.data());
    uint8_t* out = dst + static_cast<size_t>(y) * outputs;
    switch (c.stride) {  // the common windows: halving and thirding with the triangle filter
      case 5:
        horizontal_row<5>(row, out, c, c.stride);
        break;
      case 7:
        horizontal_row<7>(row, out, c, c.stride);
        break;
      default:
        horizontal_row<0>(row, out, c, c.stride);
    }
  }
#endif
}

// Down each column: output row i mixes whole input rows, so both buffers are walked row by row.
// Only output rows [from, to) are made, into dst's first rows; src holds the input rows from
// `src_row0` on.
void vertical_pass(const uint8_t* src, size_t row_len, uint8_t* dst, const Coefficients& c,
                   size_t from = 0, size_t to = SIZE_MAX, int src_row0 = 0) {
  std::vector<int32_t> acc(row_len);
  to = std::min(to, c.first.size());
  for (size_t i = from; i < to; ++i) {
    const int32_t* k = &c.weights[i * c.stride];
    const uint8_t* base = src;
    uint8_t* out = dst + (i - from) * row_len;
    if (halving_window(c, i)) {  // the same sums in 16 bits
      const uint8_t* r0 = src + static_cast<size_t>(c.first[i] - src_row0) * row_len;
      const uint8_t *r1 = r0 + row_len, *r2 = r1 + row_len, *r3 = r2 + row_len;
      for (size_t x = 0; x < row_len; ++x)
        out[x] = static_cast<uint8_t>((r0[x] + 3 * (r1[x] + r2[x]) + r3[x] + 4) >> 3);
      continue;
    }
    if (c.count[i] == 0) {
      std::fill(acc.begin(), acc.end(), 1 << (PRECISION_BITS - 1));
    } else {  // the first row sets the sums rather than adding to cleared ones
      base += static_cast<size_t>(c.first[i] - src_row0) * row_len;
      const int32_t k0 = k[0];
      for (size_t x = 0; x < row_len; ++x) acc[x] = (1 << (PRECISION_BITS - 1)) + k0 * base[x];
    }
    for (int j = 1; j < c.count[i]; ++j) {
      const uint8_t* row = base + static_cast<size_t>(j) * row_len;
      const int32_t kj = k[j];
      for (size_t x = 0; x < row_len; ++x) acc[x] += kj * row[x];
    }
    for (size_t x = 0; x < row_len; ++x) out[x] = clip8(acc[x]);
  }
}

// The vertical pass over the horizontally resampled rows, or the rows themselves when the height
// is unchanged.
std::vector<uint8_t> finish_vertical(std::vector<uint8_t>&& rows, int out_w, int h, int channels,
                                     int out_h, const Kernel& kernel) {
  if (out_h == h) return std::move(rows);
  std::vector<uint8_t> next(static_cast<size_t>(out_w) * out_h * channels);
  vertical_pass(rows.data(), static_cast<size_t>(out_w) * channels, next.data(),
                *make_coefficients(h, out_h, kernel));
  return next;
}

// Horizontal pass first, stored as 8 bits, then the vertical pass; an axis whose length is
// unchanged is left alone.
std::vector<uint8_t> resample(const std::vector<uint8_t>& data, int w, int h, int channels,
                              int out_w, int out_h, const Kernel& kernel) {
  if (out_w == w) {
    if (out_h == h) return data;
    std::vector<uint8_t> next(static_cast<size_t>(out_w) * out_h * channels);
    vertical_pass(data.data(), static_cast<size_t>(w) * channels, next.data(),
                  *make_coefficients(h, out_h, kernel));
    return next;
  }
  std::vector<uint8_t> cur(static_cast<size_t>(out_w) * h * channels);
  const auto weights = make_coefficients(w, out_w, kernel);
  const Coefficients& c = *weights;
  if (channels == 1) {
    horizontal_grey(w, h, cur.data(), c, [&](int y, uint8_t* buffer) {
      std::memcpy(buffer, data.data() + static_cast<size_t>(y) * w, w);
    });
  } else {
    horizontal_pass<3>(data.data(), w, h, cur.data(), c);
  }
  return finish_vertical(std::move(cur), out_w, h, channels, out_h, kernel);
}

template <class Image>
Image resize_with(const Image& image, int width, int height, int channels, const Kernel& kernel) {
  if (width < 1 || height < 1 || !well_formed(image, channels)) return {};
  return Image{width, height,
               resample(image.data, image.width, image.height, channels, width, height, kernel)};
}

}  // namespace

GreyImage resize_bilinear_grey(const RgbImage& image, int width, int height) {
  return resize_bilinear_grey_rows(image, width, height, 0, height);
}

GreyImage resize_bilinear_grey_rows(const RgbImage& image, int width, int height, int row0,
                                    int row1) {
  if (width < 1 || height < 1 || row0 < 0 || row1 > height || row1 <= row0 ||
      !well_formed(image, 3))
    return {};
  const int w = image.width, h = image.height;
  // Source rows [in0, in1), grey and resampled across, into `dst`.
  auto across = [&](int in0, int in1, uint8_t* dst) {
    const uint8_t* rgb = image.data.data() + static_cast<size_t>(in0) * w * 3;
    if (width == w) {
      grey_levels(rgb, dst, static_cast<size_t>(in1 - in0) * w);
      return;
    }
    horizontal_grey(w, in1 - in0, dst, *make_coefficients(w, width, TRIANGLE),
                    [&](int y, uint8_t* buffer) {
                      grey_levels(rgb + static_cast<size_t>(y) * w * 3, buffer, w);
                    });
  };
  GreyImage out{width, row1 - row0,
                std::vector<uint8_t>(static_cast<size_t>(width) * (row1 - row0))};
  if (height == h) {
    across(row0, row1, out.data.data());
    return out;
  }
  const auto weights = make_coefficients(h, height, TRIANGLE);
  const Coefficients& c = *weights;
  // The source rows the wanted output rows draw on; windows are ascending.
  int in0 = h, in1 = 0;
  for (int i = row0; i < row1; ++i) {
    if (c.count[i] == 0) continue;
    in0 = std::min(in0, c.first[i]);
    in1 = std::max(in1, c.first[i] + c.count[i]);
  }
  in1 = std::max(in1, in0);
  // The intermediate rows are all written before they are read: no need to clear them first.
  const auto cur =
      std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(width) * (in1 - in0) + 1);
  if (in1 > in0) across(in0, in1, cur.get());
  vertical_pass(cur.get(), static_cast<size_t>(width), out.data.data(), c,
                static_cast<size_t>(row0), static_cast<size_t>(row1), in0);
  return out;
}

GreyImage resize_lanczos(const GreyImage& image, int width, int height) {
  return resize_with(image, width, height, 1, LANCZOS);
}

RgbImage resize_lanczos(const RgbImage& image, int width, int height) {
  return resize_with(image, width, height, 3, LANCZOS);
}

GreyImage resize_bilinear(const GreyImage& image, int width, int height) {
  return resize_with(image, width, height, 1, TRIANGLE);
}

RgbImage resize_bilinear(const RgbImage& image, int width, int height) {
  return resize_with(image, width, height, 3, TRIANGLE);
}

}  // namespace pellwyn::vision
