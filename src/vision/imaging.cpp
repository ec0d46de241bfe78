/*
 * Turns encoded images and QImages into packed 8-bit RGB records, then crops them, converts them
 * to grey or copies them back into a QImage. Both decoders end in decode_device, which passes the
 * decoded QImage to from_qimage; that picks a reader by pixel format, so each route gives the same
 * unpadded layout. Grey conversion has a single row kernel behind to_grey and grey_levels, whose
 * vector and scalar loops must agree byte for byte. No state is kept between calls, and crops,
 * grey images and QImage copies start with a well_formed check.
 */
#include "vision/imaging.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/native.h"
#include "vision/imaging_p.h"

#if defined(__SSE4_1__)
#include <smmintrin.h>
#elif defined(__SSSE3__)
#include <tmmintrin.h>
#endif

namespace pellwyn::vision {

namespace {

// ---- decoding -------------------------------------------------------------------------------

// 16-bit samples keep their high byte, which is what the stored hashes were computed from;
// Qt's own 16 -> 8 conversion rounds and would shift about one sample in eight.
RgbImage from_rgba64(const QImage& image) {
  RgbImage out{image.width(), image.height(), {}};
  // Widening before the first multiplication keeps the size out of int arithmetic: 30000 x 30000 x
  // 3 is 2.7 billion, past the int limit.
  out.data.resize(static_cast<size_t>(out.width) * out.height * 3);
  uint8_t* dst = out.data.data();
  for (int y = 0; y < out.height; ++y) {
    const auto* line = reinterpret_cast<const QRgba64*>(image.constScanLine(y));
    for (int x = 0; x < out.width; ++x) {
      *dst++ = static_cast<uint8_t>(line[x].red() >> 8);
      *dst++ = static_cast<uint8_t>(line[x].green() >> 8);
      *dst++ = static_cast<uint8_t>(line[x].blue() >> 8);
    }
  }
  return out;
}

RgbImage from_grey16(const QImage& image) {
  RgbImage out{image.width(), image.height(), {}};
  out.data.resize(static_cast<size_t>(out.width) * out.height * 3);
  uint8_t* dst = out.data.data();
  for (int y = 0; y < out.height; ++y) {
    const auto* line = reinterpret_cast<const uint16_t*>(image.constScanLine(y));
    for (int x = 0; x < out.width; ++x) {
      const auto v = static_cast<uint8_t>(line[x] >> 8);
      *dst++ = v;
      *dst++ = v;
      *dst++ = v;
    }
  }
  return out;
}

// Non-premultiplied ARGB32 (or RGB32): the stored colour of every pixel, alpha ignored.
RgbImage from_argb32(const QImage& image) {
  RgbImage out{image.width(), image.height(), {}};
  out.data.resize(static_cast<size_t>(out.width) * out.height * 3);
  uint8_t* dst = out.data.data();
  for (int y = 0; y < out.height; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < out.width; ++x) {
      *dst++ = static_cast<uint8_t>(qRed(line[x]));
      *dst++ = static_cast<uint8_t>(qGreen(line[x]));
      *dst++ = static_cast<uint8_t>(qBlue(line[x]));
    }
  }
  return out;
}

std::optional<RgbImage> decode_device(QIODevice* device) {
  QImageReader reader(device);
  // The stored hashes were taken from images as stored, without the EXIF rotation.
  reader.setAutoTransform(false);
  QImage image = reader.read();
  // A failed read shows up as a null image; the reader's error text is dropped, so callers see one
  // absent result whatever the cause.
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return std::nullopt;
  return from_qimage(image);
}

// ---- grey conversion ------------------------------------------------------------------------

uint8_t grey_of(const uint8_t* p) {
  // The weights add up to 65536, so white stays 255 and no result can exceed a byte. Adding 32768
  // rounds to nearest: pure red gives (19595 * 255 + 32768) >> 16 = 76.
  return static_cast<uint8_t>((19595u * p[0] + 38470u * p[1] + 7471u * p[2] + 32768u) >> 16);
}

// n packed RGB pixels -> n grey bytes.
void grey_row(const uint8_t* rgb, uint8_t* out, size_t n) {
  size_t i = 0;
#if defined(__SSSE3__)
  // Four pixels per 16-byte load (12 bytes used). The green weight does not fit a signed 16-bit
  // lane, so it is split in two halves of 19235, one paired with red and one with blue; pmaddwd
  // then gives 19595 R + 19235 G and 19235 G + 7471 B as exact 32-bit sums.
  const __m128i red_green = _mm_set1_epi32((19235 << 16) | 19595);
  // The low half of each 32-bit lane multiplies the first sample of a pair, so the weight order
  // here must match the sample order in pick_rg and pick_gb.
  const __m128i green_blue = _mm_set1_epi32((7471 << 16) | 19235);
  const __m128i half = _mm_set1_epi32(32768);
  // An index of -1 writes a zero byte, which widens each sample to 16 bits. Pixels start at bytes
  // 0, 3, 6 and 9, hence the pairs (0, 1), (3, 4), (6, 7) and (9, 10).
  const __m128i pick_rg = _mm_setr_epi8(0, -1, 1, -1, 3, -1, 4, -1, 6, -1, 7, -1, 9, -1, 10, -1);
  const __m128i pick_gb = _mm_setr_epi8(1, -1, 2, -1, 4, -1, 5, -1, 7, -1, 8, -1, 10, -1, 11, -1);
  // The last load of a step reaches 52 bytes past its start, so 18 pixels must remain.
  for (; i + 18 <= n; i += 16, rgb += 48) {
    __m128i quad[4];
    for (int q = 0; q < 4; ++q) {
      // The loads start at bytes 0, 12, 24 and 36. The last one ends at byte 52 although only 48
      // are used, so 17 remaining pixels, 51 bytes, would be one byte short.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 12 * q));
      const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_shuffle_epi8(v, pick_rg), red_green),
                                        _mm_madd_epi16(_mm_shuffle_epi8(v, pick_gb), green_blue));
      // The same rounding and shift as grey_of, which is what keeps both loops identical.
      quad[q] = _mm_srli_epi32(_mm_add_epi32(sum, half), 16);
    }
    // Lanes already hold 0 to 255, so the saturating packs only narrow them, and they keep pixels
    // 0 to 15 in order.
    const __m128i bytes =
        _mm_packus_epi16(_mm_packs_epi32(quad[0], quad[1]), _mm_packs_epi32(quad[2], quad[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
  }
#endif
  // Finishes up to 17 leftover pixels after the vector loop, or the whole run without SSSE3; rgb
  // has advanced together with i.
  for (; i < n; ++i, rgb += 3) out[i] = grey_of(rgb);
}

using detail::well_formed;

template <class Image>
Image crop_with(const Image& image, int left, int top, int right, int bottom, int channels) {
  if (!well_formed(image, channels)) return {};
  // Clamping comes before any subtraction. On a width of 100, columns -5 to 120 become 0 to 100,
  // while 150 to 200 collapse to 100 and 100 and are rejected below as empty.
  left = std::clamp(left, 0, image.width);
  right = std::clamp(right, 0, image.width);
  top = std::clamp(top, 0, image.height);
  bottom = std::clamp(bottom, 0, image.height);
  if (right <= left || bottom <= top) return {};
  Image out{right - left, bottom - top, {}};
  const size_t row = static_cast<size_t>(out.width) * channels;
  out.data.resize(row * out.height);
  for (int y = 0; y < out.height; ++y) {
    // Source rows are a full image width apart. For RGB, width 10, left 2 and top 3, the first
    // copy starts at byte (3 * 10 + 2) * 3 = 96.
    std::memcpy(out.data.data() + y * row,
                image.data.data() + (static_cast<size_t>(top + y) * image.width + left) * channels,
                row);
  }
  return out;
}

}  // namespace

std::optional<RgbImage> decode_rgb(std::string_view encoded_bytes) {
  if (encoded_bytes.empty()) return std::nullopt;
  // Wraps the caller's memory without copying it, so that memory must stay valid until decoding
  // ends, which happens before this function returns.
  QByteArray bytes =
      QByteArray::fromRawData(encoded_bytes.data(), static_cast<qsizetype>(encoded_bytes.size()));
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
  return decode_device(&buffer);
}

std::optional<RgbImage> load_rgb(const std::filesystem::path& path) {
  QFile file(QString::fromStdString(native::path_text(path)));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return decode_device(&file);
}

RgbImage from_qimage(const QImage& image) {
  if (image.isNull()) return {};
  switch (image.format()) {
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
      return from_rgba64(image);
    // Premultiplied samples are scaled by alpha; they are converted back first, or translucent
    // pixels would come out darkened.
    case QImage::Format_RGBA64_Premultiplied:
      return from_rgba64(image.convertToFormat(QImage::Format_RGBA64));
    case QImage::Format_Grayscale16:
      return from_grey16(image);
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
      return from_argb32(image);
    case QImage::Format_RGB888: {
      RgbImage out{image.width(), image.height(), {}};
      const size_t row = static_cast<size_t>(out.width) * 3;
      out.data.resize(row * out.height);
      // QImage aligns each row to 4 bytes, so a 5-pixel row has 15 bytes of colour in a 16-byte
      // line. One copy of the whole buffer would carry that padding along.
      for (int y = 0; y < out.height; ++y)
        std::memcpy(out.data.data() + y * row, image.constScanLine(y), row);
      return out;
    }
    default:
      return from_argb32(image.convertToFormat(QImage::Format_ARGB32));
  }
}

QImage to_qimage(const RgbImage& image) {
  if (!well_formed(image, 3)) return {};
  QImage out(image.width, image.height, QImage::Format_RGB888);
  // Qt returns a null image when it cannot allocate the pixels, and scanLine must not be used
  // then.
  if (out.isNull()) return out;
  const size_t row = static_cast<size_t>(image.width) * 3;
  for (int y = 0; y < image.height; ++y)
    std::memcpy(out.scanLine(y), image.data.data() + y * row, row);
  return out;
}

QImage to_qimage(const GreyImage& image) {
  if (!well_formed(image, 1)) return {};
  QImage out(image.width, image.height, QImage::Format_Grayscale8);
  if (out.isNull()) return out;
  const size_t row = static_cast<size_t>(image.width);
  for (int y = 0; y < image.height; ++y)
    std::memcpy(out.scanLine(y), image.data.data() + y * row, row);
  return out;
}

RgbImage crop(const RgbImage& image, int left, int top, int right, int bottom) {
  return crop_with(image, left, top, right, bottom, 3);
}

GreyImage crop(const GreyImage& image, int left, int top, int right, int bottom) {
  return crop_with(image, left, top, right, bottom, 1);
}

void grey_levels(const uint8_t* rgb, uint8_t* out, size_t n) { grey_row(rgb, out, n); }

GreyImage to_grey(const RgbImage& image) {
  if (!well_formed(image, 3)) return {};
  GreyImage out{image.width, image.height, {}};
  out.data.resize(static_cast<size_t>(image.width) * image.height);
  // With no row padding, the whole image is converted as one long row, and vector steps may cross
  // row boundaries.
  grey_row(image.data.data(), out.data.data(), out.data.size());
  return out;
}

// Taken by value because sorting reorders the list. The values must not contain NaN, which breaks
// the ordering std::sort relies on.
double median(std::vector<double> values) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // For 1, 2, 3, 4 this averages indices 1 and 2, giving 2.5; for three values it takes index 1.
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace pellwyn::vision
