#pragma once
// 8-bit image records and the few operations the screen side and the art hash need: decoding,
// cropping, grey conversion and resampling. Every result is bit-identical to what the common
// imaging libraries produce for the same input, because stored art hashes and tuned detection
// constants depend on those exact pixel values.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

class QImage;

namespace pellwyn::vision {

// RGB888, rows top-down, no padding: pixel (x, y) starts at data[3 * (y * width + x)].
// Every operation below treats a record whose buffer is shorter than its size claims as empty.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> data;
};

// 8-bit grey, rows top-down, no padding: pixel (x, y) is data[y * width + x].
struct GreyImage {
  int width = 0, height = 0;
  std::vector<uint8_t> data;
};

// PNG or JPEG bytes -> 8-bit RGB. Alpha is dropped (not composited), 16-bit samples keep their
// high byte, palette and grey images are expanded, no colour management and no EXIF rotation.
// Absent when the bytes are not a decodable image.
std::optional<RgbImage> decode_rgb(std::string_view encoded_bytes);
// The same for a file; absent when it cannot be read or decoded.
std::optional<RgbImage> load_rgb(const std::filesystem::path& path);

// Any QImage -> RGB888 (alpha dropped, as decode_rgb). A null image gives an empty RgbImage.
RgbImage from_qimage(const QImage& image);
// A deep copy as QImage::Format_RGB888; a null QImage for an empty image.
QImage to_qimage(const RgbImage& image);
QImage to_qimage(const GreyImage& image);  // QImage::Format_Grayscale8

// The box [left, right) x [top, bottom), clamped to the image; an empty box gives an empty image.
RgbImage crop(const RgbImage& image, int left, int top, int right, int bottom);
GreyImage crop(const GreyImage& image, int left, int top, int right, int bottom);

// BT.601 luma in integers: (19595 R + 38470 G + 7471 B + 32768) >> 16.
GreyImage to_grey(const RgbImage& image);
// The same for n packed RGB pixels at `rgb`, into out[0, n).
void grey_levels(const uint8_t* rgb, uint8_t* out, size_t n);

// Separable resampling in 8-bit fixed point (22 fraction bits), horizontal pass first, each pass
// rounded and clipped to 0-255. The kernel is widened by the reduction factor when shrinking.
// A target width or height below 1 gives an empty image.
GreyImage resize_lanczos(const GreyImage& image, int width, int height);  // Lanczos-3
RgbImage resize_lanczos(const RgbImage& image, int width, int height);
GreyImage resize_bilinear(const GreyImage& image, int width, int height);  // triangle, support 1
RgbImage resize_bilinear(const RgbImage& image, int width, int height);
// resize_bilinear(to_grey(image), width, height), converting one row at a time instead of
// holding the full-size grey image.
GreyImage resize_bilinear_grey(const RgbImage& image, int width, int height);
// Rows [row0, row1) of resize_bilinear_grey(image, width, height), from only the source rows they
// draw on. Empty unless 0 <= row0 < row1 <= height.
GreyImage resize_bilinear_grey_rows(const RgbImage& image, int width, int height, int row0,
                                    int row1);

// The unnormalised DCT-II, y_k = 2 sum_n x_n cos(pi k (2n + 1) / 2N), computed by the recursive
// even/odd split so that constant and mirror-symmetric inputs give exact zeros where they should.
// `out` receives the first `count` coefficients (count <= in.size()); any length is accepted.
void dct_ii(const double* in, std::size_t n, double* out, std::size_t count);

// The two-dimensional DCT-II of a rows x cols matrix (row-major): down every column, then along
// every row. Only the top-left keep_rows x keep_cols block is returned (row-major).
std::vector<double> dct_ii_2d(const std::vector<double>& values, int rows, int cols, int keep_rows,
                              int keep_cols);

// The median: the mean of the two middle values for an even count. NaN for an empty input.
double median(std::vector<double> values);

}  // namespace pellwyn::vision
