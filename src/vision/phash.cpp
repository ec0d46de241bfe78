#include "vision/phash.h"

#include <vector>

namespace pellwyn::vision {

namespace {

constexpr int HASH_SIZE = 16;
constexpr int WORK_SIZE = HASH_SIZE * 4;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Hash256 phash(const GreyImage& image) {
  Hash256 hash{};
  // An image of the working size comes back unchanged; a malformed one comes back empty.
  const GreyImage small = resize_lanczos(image, WORK_SIZE, WORK_SIZE);
  if (small.data.empty()) return hash;
  const std::vector<double> values(small.data.begin(), small.data.end());
  const std::vector<double> low = dct_ii_2d(values, WORK_SIZE, WORK_SIZE, HASH_SIZE, HASH_SIZE);
  const double mid = median(low);
  for (size_t i = 0; i < low.size(); ++i) {
    if (low[i] > mid) hash[i / 64] |= uint64_t{1} << (63 - i % 64);
  }
  return hash;
}

RgbImage art_crop(const RgbImage& image) {
  // Integer division gives exactly floor(0.08 w) etc. for every realistic size, without the
  // doubt of a floating-point product landing just below an integer.
  const int w = image.width, h = image.height;
  return crop(image, 8 * w / 100, 10 * h / 100, 92 * w / 100, 62 * h / 100);
}

Hash256 art_hash(const RgbImage& image) { return phash(to_grey(art_crop(image))); }

std::string to_hex(const Hash256& hash) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out(64, '0');
  for (size_t i = 0; i < 64; ++i) out[i] = DIGITS[(hash[i / 16] >> (60 - 4 * (i % 16))) & 0xF];
  return out;
}

std::optional<Hash256> parse_hash(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  Hash256 hash{};
  for (size_t i = 0; i < 64; ++i) {
    const int v = hex_value(hex[i]);
    if (v < 0) return std::nullopt;
    hash[i / 16] = (hash[i / 16] << 4) | static_cast<uint64_t>(v);
  }
  return hash;
}

}  // namespace pellwyn::vision
