#pragma once
// The art hash: a 256-bit DCT perceptual hash of a card's illustration band. Hashes stored by
// earlier runs must stay comparable, so every step here is fixed.
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vision/imaging.h"

namespace pellwyn::vision {

// 256 bits, word 0 the most significant (the first 16 hex digits).
using Hash256 = std::array<uint64_t, 4>;

// Grey image -> 64 x 64 Lanczos -> 2-D DCT-II -> top-left 16 x 16 -> bit = value > median,
// row-major, first bit most significant. Every flat image hashes to 8 followed by 63 zeros.
// An empty image hashes to all zeros (so does a flat black one: its DC term is 0 too).
Hash256 phash(const GreyImage& image);

// The illustration band of a card image: x in [8 w / 100, 92 w / 100), y in [10 h / 100,
// 62 h / 100), integer division.
RgbImage art_crop(const RgbImage& image);

// phash(to_grey(art_crop(image))).
Hash256 art_hash(const RgbImage& image);

// 64 lower-case hex digits, zero-padded.
std::string to_hex(const Hash256& hash);
// The reverse of to_hex: exactly 64 hex digits (either case); absent otherwise.
std::optional<Hash256> parse_hash(std::string_view hex);

// The number of differing bits, 0 to 256.
inline int hamming(const Hash256& a, const Hash256& b) {
  return std::popcount(a[0] ^ b[0]) + std::popcount(a[1] ^ b[1]) + std::popcount(a[2] ^ b[2]) +
         std::popcount(a[3] ^ b[3]);
}

}  // namespace pellwyn::vision
