/*
 * Checks the 256-bit perceptual hashes used to compare card pictures, from pixels to hex text and
 * distance. Whole images go through to_grey and phash, while art_hash covers only the illustration
 * cut out by art_crop. Results are compared as hex with stored reference values, with literals, or
 * with the known result for flat images. The remaining tests cover parsing the text form back and
 * counting differing bits.
 */
#include "vision/phash.h"

#include <gtest/gtest.h>

#include "vision/fixture_images.h"

namespace pellwyn::vision {
namespace {
using testing::expected;

// Only the highest bit of the first word is set, which prints as a leading 8 and 63 zeros.
const std::string FLAT_HASH = "8" + std::string(63, '0');

TEST(Phash, WholeImageAndArtHashesMatchTheReference) {
  for (const auto& [source, want] : expected()["images"].items()) {
    SCOPED_TRACE(source);
    const RgbImage img = testing::source_image(source);
    // Stops here if the fixture could not be loaded, rather than reporting a confusing hash
    // mismatch.
    ASSERT_GT(img.width, 0);
    EXPECT_EQ(to_hex(phash(to_grey(img))), want["phash"].get<std::string>());
    EXPECT_EQ(to_hex(art_hash(img)), want["art_hash"].get<std::string>());
  }
}

TEST(Phash, HandCheckedHashes) {
  const RgbImage six{3, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 250, 0, 207, 35, 200, 180, 40}};
  EXPECT_EQ(to_hex(phash(to_grey(six))),
            "98804cd4aa96ead2aa56e952ad56455ad55a556ab5aa4eabaaab6aa9aad54555");
  const RgbImage pattern = testing::synthetic("synthetic:pattern:200x150");
  EXPECT_EQ(to_hex(phash(to_grey(pattern))),
            "c020200a42a0154f101f27b50d5e28b203ff16b614ff09b73f7f09761fdf3fbf");
  EXPECT_EQ(to_hex(art_hash(pattern)),
            "bc3e456edfc0b7958cc08b8046e5559ac14440402290deaf2bfbff96b7d459e5");
}

// Flat images give AC coefficients that are exactly zero, so only the DC bit is set; a DCT that
// leaves rounding noise there would scatter about half the bits.
TEST(Phash, EveryFlatImageHashesToTheDcBitAlone) {
  struct Case {
    int w, h;
    uint8_t r, g, b;
  };
  // The sizes cover enlarging from one pixel, extreme proportions, and widths just around 64.
  const Case cases[] = {{96, 96, 120, 80, 40}, {1, 1, 200, 9, 9},   {64, 64, 255, 255, 255},
                        {3, 500, 9, 200, 17},  {488, 680, 1, 2, 3}, {65, 63, 128, 128, 128}};
  for (const auto& c : cases) {
    RgbImage img{c.w, c.h, {}};
    for (int i = 0; i < c.w * c.h; ++i) img.data.insert(img.data.end(), {c.r, c.g, c.b});
    EXPECT_EQ(to_hex(phash(to_grey(img))), FLAT_HASH) << c.w << "x" << c.h;
  }
}

TEST(Phash, EmptyImageHashesToZero) {
  EXPECT_EQ(phash(GreyImage{}), Hash256{});
  // The size claims 4096 pixels but the buffer holds two, so the hash must check the length before
  // reading.
  EXPECT_EQ(phash(GreyImage{64, 64, {1, 2}}), Hash256{});  // a buffer shorter than its size claims
  EXPECT_EQ(art_hash(RgbImage{1, 1, {50, 50, 50}}), Hash256{});  // crop is empty
}

TEST(ArtCrop, IllustrationBandOfCommonCardSizes) {
  struct Case {
    int w, h, left, top, cw, ch;
  };
  // The expected numbers fit edges at 8% and 92% of the width and 10% and 62% of the height, each
  // truncated before subtracting. For 488x680: left 39, right 448, width 409; top 68, bottom 421,
  // height 353.
  const Case cases[] = {
      {488, 680, 39, 68, 409, 353}, {146, 204, 11, 20, 123, 106}, {200, 150, 16, 15, 168, 78}};
  for (const auto& c : cases) {
    RgbImage img{c.w, c.h, std::vector<uint8_t>(static_cast<size_t>(c.w) * c.h * 3)};
    for (size_t i = 0; i < img.data.size(); i += 3) {
      const size_t p = i / 3;
      // Red stores the column and green the row, so the crop's first pixel reveals its origin.
      // Values wrap at 256, which is harmless because the expected origins are smaller.
      img.data[i] = static_cast<uint8_t>(p % c.w);
      img.data[i + 1] = static_cast<uint8_t>(p / c.w);
    }
    const RgbImage a = art_crop(img);
    EXPECT_EQ(a.width, c.cw);
    EXPECT_EQ(a.height, c.ch);
    EXPECT_EQ(a.data[0], static_cast<uint8_t>(c.left));
    EXPECT_EQ(a.data[1], static_cast<uint8_t>(c.top));
  }
}

TEST(HashText, RoundTripsAndRejectsMalformedText) {
  // The words differ and include a zero and a lone low bit, so swapped words or lost zero padding
  // would show.
  const Hash256 h{0x0123456789abcdefULL, 0xfedcba9876543210ULL, 0, 0x8000000000000001ULL};
  const std::string hex = to_hex(h);
  EXPECT_EQ(hex,
            "0123456789abcdeffedcba98765432100000000000000000"
            "8000000000000001");
  EXPECT_EQ(parse_hash(hex), h);
  std::string upper = hex;
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(parse_hash(upper), h);
  // The last three have the full 64 characters, so a length check alone would pass them. A leading
  // space or "0x" is also something strtoull-style parsing would accept.
  for (const std::string& bad : {std::string(), hex.substr(1), hex + "0", "g" + hex.substr(1),
                                 " " + hex.substr(1), "0x" + hex.substr(2)}) {
    EXPECT_FALSE(parse_hash(bad)) << bad;
  }
}

TEST(Hamming, CountsDifferingBitsInAllFourWords) {
  const Hash256 zero{}, ones{~0ULL, ~0ULL, ~0ULL, ~0ULL};
  EXPECT_EQ(hamming(ones, ones), 0);
  EXPECT_EQ(hamming(zero, ones), 256);
  for (int word = 0; word < 4; ++word) {
    Hash256 one_bit{};
    // Bits 0, 13, 26 and 39 are used; the last needs the 64-bit literal and would be missed by a
    // 32-bit popcount.
    one_bit[word] = 1ULL << (word * 13);
    EXPECT_EQ(hamming(zero, one_bit), 1);
  }
  const auto a = parse_hash(expected()["images"]["photo.png"]["phash"].get<std::string>());
  const auto b = parse_hash(expected()["images"]["photo.jpg"]["phash"].get<std::string>());
  // Parsing can fail, so both results are checked before being dereferenced.
  ASSERT_TRUE(a && b);
  EXPECT_LT(hamming(*a, *b), 40);  // a JPEG of the same picture stays close
}

}  // namespace
}  // namespace pellwyn::vision
