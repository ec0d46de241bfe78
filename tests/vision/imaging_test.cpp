/*
 * Checks decoding, grey conversion, resampling, cropping, cosine transforms and the median, mostly
 * byte for byte. Expected values come from the table returned by expected(), from formulas worked
 * out again inside the tests, and from small numbers written in place. Table-driven tests take a
 * picture by its name in the table, run it through the function and compare the SHA-1 of the
 * resulting bytes. Other resize tests compare two routes to the same picture or look at single
 * pixels through small grey-image helpers.
 */
#include "vision/imaging.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <sstream>

#include "vision/fixture_images.h"

namespace pellwyn::vision {
namespace {

using testing::expected;
using testing::images_dir;
using testing::sha1;

// A file that cannot be opened gives an empty string, not an error, so a missing fixture shows up
// later as a failed decode.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Does not check that values holds w * h bytes; the short-buffer test relies on that to build a
// 100 x 100 image with three bytes.
GreyImage grey_of(int w, int h, std::vector<uint8_t> values) {
  return GreyImage{w, h, std::move(values)};
}

// Rows are stored one after another without padding. There is no bounds check, so x and y must lie
// inside the image.
int at(const GreyImage& g, int x, int y) { return g.data[static_cast<size_t>(y) * g.width + x]; }

TEST(Decoding, EveryPngKindAndJpegGivesTheReferencePixels) {
  for (const auto& [name, want] : expected()["images"].items()) {
    // These names stand for generated pictures, not files in the images directory. Searching with
    // rfind from position 0 tests for a prefix.
    if (name.rfind("synthetic:", 0) == 0) continue;
    SCOPED_TRACE(name);
    const auto img = decode_rgb(read_file(images_dir() + name));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, want["size"][0].get<int>());
    EXPECT_EQ(img->height, want["size"][1].get<int>());
    // The digest covers only the bytes, so a picture with its width and height swapped could still
    // match; that is why both are compared first.
    EXPECT_EQ(sha1(img->data), want["rgb_sha1"].get<std::string>());
  }
}

TEST(Decoding, UnreadableInputIsAbsent) {
  EXPECT_FALSE(decode_rgb(""));
  EXPECT_FALSE(decode_rgb(read_file(images_dir() + "not_an_image.png")));
  EXPECT_FALSE(decode_rgb(read_file(images_dir() + "photo.jpg").substr(0, 40)));
  EXPECT_FALSE(load_rgb(images_dir() + "no_such_file.png"));
  EXPECT_FALSE(load_rgb(images_dir()));  // a directory
}

TEST(Decoding, QImageRoundTripKeepsPixelsAndDropsAlpha) {
  QImage q(3, 1, QImage::Format_ARGB32);
  // ARGB32 keeps colours unmultiplied, so even the fully transparent pixel still holds 10, 20, 30.
  // Blending or premultiplying would turn it black and roughly halve the middle pixel.
  q.setPixel(0, 0, qRgba(10, 20, 30, 0));
  q.setPixel(1, 0, qRgba(200, 100, 50, 128));
  q.setPixel(2, 0, qRgba(1, 2, 3, 255));
  const RgbImage rgb = from_qimage(q);
  EXPECT_EQ(rgb.data, (std::vector<uint8_t>{10, 20, 30, 200, 100, 50, 1, 2, 3}));
  EXPECT_EQ(from_qimage(to_qimage(rgb)).data, rgb.data);
  EXPECT_EQ(from_qimage(QImage()).width, 0);
}

TEST(Grey, IntegerLumaAgreesWithTheReferenceOnHalfwayColours) {
  struct Case {
    uint8_t r, g, b, grey;
  };
  // Blue 250 is 28.5 in exact arithmetic, but 7471 * 250 + 32768 = 1900518, just under 29 * 65536,
  // so it gives 28. The colour (0, 36, 12) is also 22.5 exactly, yet lands just above 23 * 65536
  // and gives 23. A floating-point version could round either one differently.
  const Case cases[] = {{0, 0, 250, 28},   {0, 36, 12, 23}, {0, 207, 35, 126},
                        {0, 217, 80, 137}, {255, 0, 0, 76}, {0, 255, 0, 150},
                        {0, 0, 255, 29},   {1, 1, 1, 1},    {255, 255, 255, 255}};
  for (const auto& c : cases) {
    EXPECT_EQ(to_grey(RgbImage{1, 1, {c.r, c.g, c.b}}).data[0], c.grey)
        << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
  // The three weights add up to exactly 65536, so a pixel with equal channels must keep its value.
  for (int v = 0; v < 256; ++v) {
    const auto u = static_cast<uint8_t>(v);
    ASSERT_EQ(to_grey(RgbImage{1, 1, {u, u, u}}).data[0], v);
  }
}

// Rows are converted many pixels at a time with a per-pixel tail; every length must agree with
// the formula, including the lengths around the block size.
TEST(Grey, EveryRowLengthMatchesTheFormula) {
  // A fixed seed makes the same bytes on each run, so a failing length can be reproduced.
  std::mt19937 rng(7);
  for (int n = 1; n <= 70; ++n) {
    RgbImage img{n, 1, std::vector<uint8_t>(static_cast<size_t>(n) * 3)};
    for (auto& v : img.data) v = static_cast<uint8_t>(rng());
    const GreyImage grey = to_grey(img);
    ASSERT_EQ(grey.data.size(), static_cast<size_t>(n));
    for (int x = 0; x < n; ++x) {
      const uint8_t* p = &img.data[3 * x];
      ASSERT_EQ(grey.data[x], (19595u * p[0] + 38470u * p[1] + 7471u * p[2] + 32768u) >> 16)
          << "length " << n << " pixel " << x;
    }
  }
}

TEST(Resize, MatchesTheReferenceResamplerBitForBit) {
  // Sources are shared by many entries and some are full screen frames: build each once.
  std::map<std::string, std::pair<RgbImage, GreyImage>> sources;
  // Mode "L" means a grey resize and anything else a colour one; a filter other than "lanczos" is
  // run as bilinear.
  for (const auto& r : expected()["resizes"]) {
    const std::string source = r["source"], mode = r["mode"], filter = r["filter"];
    const int w = r["size"][0], h = r["size"][1];
    SCOPED_TRACE(source + " " + mode + " " + filter + " -> " + std::to_string(w) + "x" +
                 std::to_string(h));
    if (!sources.count(source)) {
      RgbImage img = testing::source_image(source);
      GreyImage grey = to_grey(img);
      sources.emplace(source, std::pair(std::move(img), std::move(grey)));
    }
    const auto& [rgb, grey] = sources.at(source);
    ASSERT_GT(rgb.width, 0);
    std::vector<uint8_t> out;
    if (mode == "L") {
      out = (filter == "lanczos" ? resize_lanczos(grey, w, h) : resize_bilinear(grey, w, h)).data;
      if (filter != "lanczos") {
        // Going straight from colour to a small grey image must give the same bytes as converting
        // to grey first and resizing after.
        EXPECT_EQ(resize_bilinear_grey(rgb, w, h).data, out);
      }
    } else {
      out = (filter == "lanczos" ? resize_lanczos(rgb, w, h) : resize_bilinear(rgb, w, h)).data;
    }
    EXPECT_EQ(sha1(out), r["sha1"].get<std::string>());
    // Some entries also list the pixels, which shows where a result differs when the digest can
    // only say that it does.
    if (r.contains("bytes")) {
      EXPECT_EQ(out, r["bytes"].get<std::vector<uint8_t>>());
    }
  }
}

// Hand-checked intermediate values: every pass is rounded and clipped to 8 bits before the next.
TEST(Resize, LanczosUpscaleRoundsAndClipsEachPass) {
  const RgbImage rgb{3, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 250, 0, 207, 35, 200, 180, 40}};
  const GreyImage grey = to_grey(rgb);
  EXPECT_EQ(grey.data, (std::vector<uint8_t>{76, 150, 29, 28, 126, 170}));
  const GreyImage wide = resize_lanczos(grey, 64, 2);  // the horizontal pass alone
  // Each entry is a column followed by its values in rows 0 and 1. Lanczos overshoots its input:
  // column 31 reaches 151 though row 0 peaks at 150, and column 0 drops to 9 though row 1 never
  // goes below 28.
  const std::pair<int, std::array<int, 2>> columns[] = {{0, {54, 9}},     {1, {55, 11}},
                                                        {10, {75, 28}},   {31, {151, 123}},
                                                        {32, {149, 129}}, {63, {0, 175}}};
  for (const auto& [x, rows] : columns) {
    EXPECT_EQ(at(wide, x, 0), rows[0]) << x;
    EXPECT_EQ(at(wide, x, 1), rows[1]) << x;
  }
  // The second pass starts from the rounded bytes above: column 63 enters as 0 and 175 and ends as
  // 0 at the top and 224 at the bottom.
  const GreyImage g = resize_lanczos(grey, 64, 64);
  EXPECT_EQ(at(g, 0, 0), 67);
  EXPECT_EQ(at(g, 63, 0), 0);
  EXPECT_EQ(at(g, 0, 63), 0);
  EXPECT_EQ(at(g, 10, 20), 69);
  EXPECT_EQ(at(g, 31, 31), 137);
  EXPECT_EQ(at(g, 32, 40), 133);
  EXPECT_EQ(at(g, 63, 63), 224);

  const GreyImage checker = grey_of(
      5, 4, {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 255, 255, 0, 0, 255});
  EXPECT_EQ(at(resize_lanczos(checker, 64, 4), 0, 0), 0);
  EXPECT_EQ(at(resize_lanczos(checker, 64, 4), 0, 1), 255);
  const GreyImage c = resize_lanczos(checker, 64, 64);
  EXPECT_EQ(at(c, 0, 0), 0);
  EXPECT_EQ(at(c, 5, 0), 0);
  EXPECT_EQ(at(c, 9, 0), 25);
  EXPECT_EQ(at(c, 12, 7), 138);
  EXPECT_EQ(at(c, 40, 30), 151);
  EXPECT_EQ(at(c, 63, 63), 255);
  // With only 0 and 255 as input, much of the overshoot is clipped. Counting both extremes over
  // all 4096 pixels notices a clipping change at places not sampled above.
  EXPECT_EQ(std::count(c.data.begin(), c.data.end(), 0), 430);
  EXPECT_EQ(std::count(c.data.begin(), c.data.end(), 255), 451);
}

TEST(Resize, LanczosDownscaleOfAPattern) {
  const GreyImage grey = to_grey(testing::synthetic("synthetic:pattern:200x150"));
  EXPECT_EQ(at(grey, 0, 0), 29);
  EXPECT_EQ(at(grey, 1, 0), 31);
  EXPECT_EQ(at(grey, 100, 75), 92);
  EXPECT_EQ(at(grey, 199, 149), 140);
  // Keeping the height at 150 leaves only the horizontal pass, so a failure here separates it from
  // the vertical one.
  const GreyImage wide = resize_lanczos(grey, 64, 150);
  EXPECT_EQ(at(wide, 0, 0), 31);
  EXPECT_EQ(at(wide, 31, 10), 203);
  EXPECT_EQ(at(wide, 63, 149), 84);
  const GreyImage g = resize_lanczos(grey, 64, 64);
  EXPECT_EQ(at(g, 0, 0), 32);
  EXPECT_EQ(at(g, 63, 0), 107);
  EXPECT_EQ(at(g, 0, 63), 129);
  EXPECT_EQ(at(g, 31, 31), 116);
  EXPECT_EQ(at(g, 63, 63), 83);
  EXPECT_EQ(at(g, 17, 45), 170);
}

GreyImage transposed(const GreyImage& g) {
  GreyImage t{g.height, g.width, std::vector<uint8_t>(g.data.size())};
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) t.data[static_cast<size_t>(x) * t.width + y] = at(g, x, y);
  return t;
}

// Resampling across the rows of a colour image takes the general route for every window, so a
// grey image copied into all three channels gives the reference for a grey resampling across.
GreyImage across_as_colour(const GreyImage& g, int w) {
  RgbImage rgb{g.width, g.height, {}};
  for (uint8_t v : g.data) rgb.data.insert(rgb.data.end(), {v, v, v});
  const RgbImage out = resize_bilinear(rgb, w, g.height);
  GreyImage first{w, g.height, {}};
  for (size_t i = 0; i < out.data.size(); i += 3) first.data.push_back(out.data[i]);
  return first;
}

// Halving takes its own route in both directions; the reference resamples across, then down by
// resampling across the transposed rows. The finder asks for only the band of rows it measures,
// so bands must match the whole image's rows byte for byte.
TEST(Resize, HalvingAndRowBandsAgreeWithTheGeneralRoute) {
  const RgbImage rgb = testing::source_image("synthetic:pattern:1920x1080");
  ASSERT_EQ(rgb.width, 1920);
  const GreyImage grey = to_grey(rgb);
  // The sizes halve across only, both ways, down only with a width of 961 just off the half, and
  // down only at full width.
  for (const auto& [w, h] : {std::pair{960, 1080}, {960, 540}, {961, 540}, {1920, 540}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const GreyImage whole = resize_bilinear_grey(rgb, w, h);
    ASSERT_EQ(whole.data, resize_bilinear(grey, w, h).data);
    // A direction whose size does not change is skipped, so the reference gets no extra pass.
    const GreyImage across = w == grey.width ? grey : across_as_colour(grey, w);
    const GreyImage reference =
        h == grey.height ? across : transposed(across_as_colour(transposed(across), h));
    EXPECT_EQ(whole.data, reference.data);
    // Rows run from r0 up to but not including r1. For h = 540 the bands are 0-540, 0-1, 54-518
    // and 537-540, so both image edges are covered.
    for (const auto& [r0, r1] : {std::pair{0, h}, {0, 1}, {h / 10, h * 96 / 100}, {h - 3, h}}) {
      const GreyImage band = resize_bilinear_grey_rows(rgb, w, h, r0, r1);
      ASSERT_EQ(band.height, r1 - r0);
      EXPECT_TRUE(std::equal(band.data.begin(), band.data.end(),
                             whole.data.begin() + static_cast<long>(r0) * w))
          << "rows " << r0 << "-" << r1;
    }
  }
  EXPECT_EQ(resize_bilinear_grey_rows(rgb, 960, 540, 10, 10).data.size(), 0u);
  // A band ending at 541 of 540 rows is refused whole, not clamped as crop does.
  EXPECT_EQ(resize_bilinear_grey_rows(rgb, 960, 540, 500, 541).data.size(), 0u);
}

TEST(Resize, DegenerateSizesAndShortBuffersGiveEmptyImages) {
  const GreyImage grey = grey_of(3, 2, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(resize_lanczos(grey, 0, 5).data.size(), 0u);
  EXPECT_EQ(resize_bilinear(grey, 4, -1).width, 0);
  EXPECT_EQ(resize_bilinear(GreyImage{}, 4, 4).data.size(), 0u);
  EXPECT_EQ(resize_lanczos(grey, 3, 2).data, grey.data);  // same size: untouched
  EXPECT_EQ(resize_bilinear(grey_of(1, 1, {77}), 5, 3).data, std::vector<uint8_t>(15, 77));
  // The size promises 10000 bytes but three exist, so the functions must compare the buffer length
  // with the size before reading pixels.
  const GreyImage short_grey = grey_of(100, 100, {1, 2, 3});
  EXPECT_EQ(resize_lanczos(short_grey, 64, 64).data.size(), 0u);
  EXPECT_EQ(crop(short_grey, 0, 0, 50, 50).data.size(), 0u);
  EXPECT_EQ(to_grey(RgbImage{2, 2, {1, 2, 3}}).data.size(), 0u);
  EXPECT_EQ(resize_bilinear_grey(RgbImage{2, 2, {1, 2, 3}}, 1, 1).data.size(), 0u);
  EXPECT_EQ(resize_bilinear_grey(RgbImage{1, 1, {9, 9, 9}}, 0, 1).data.size(), 0u);
  EXPECT_EQ(resize_bilinear_grey(RgbImage{1, 1, {9, 9, 9}}, 1, 3).data, std::vector<uint8_t>(3, 9));
  EXPECT_TRUE(to_qimage(RgbImage{2, 2, {1, 2, 3}}).isNull());
}

TEST(Crop, ClampsToTheImageAndCopiesRows) {
  RgbImage img{4, 3, {}};
  for (int i = 0; i < 36; ++i) img.data.push_back(static_cast<uint8_t>(i));
  // The arguments are left, top, right and bottom, the last two exclusive. Pixel (1, 1) starts at
  // byte 3 * (1 * 4 + 1) = 15 and the next row 12 bytes later, at 27.
  const RgbImage c = crop(img, 1, 1, 3, 3);
  EXPECT_EQ(c.width, 2);
  EXPECT_EQ(c.height, 2);
  EXPECT_EQ(c.data, (std::vector<uint8_t>{15, 16, 17, 18, 19, 20, 27, 28, 29, 30, 31, 32}));
  EXPECT_EQ(crop(img, -5, -5, 100, 100).data, img.data);
  // A right edge left of the left edge gives an empty image, as does a start at the image's width.
  EXPECT_EQ(crop(img, 3, 0, 2, 3).width, 0);
  EXPECT_EQ(crop(img, 4, 0, 9, 3).data.size(), 0u);
}

TEST(Dct, MatchesTheDefinitionAndGivesExactZerosForSymmetricInput) {
  for (size_t n : {1u, 2u, 5u, 12u, 64u}) {
    std::vector<double> x(n), y(n);
    for (size_t i = 0; i < n; ++i) x[i] = std::fmod(i * 37.0 + 11.0, 256.0);
    dct_ii(x.data(), n, y.data(), n);
    for (size_t k = 0; k < n; ++k) {
      double want = 0;
      for (size_t i = 0; i < n; ++i)
        want += 2 * x[i] * std::cos(std::numbers::pi * k * (2 * i + 1) / (2.0 * n));
      // The transform is unscaled, so the tolerance grows with the length and the largest sample:
      // about 1.6e-5 for 64 values.
      EXPECT_NEAR(y[k], want, 1e-9 * n * 256) << n << " " << k;
    }
  }
  std::vector<double> flat(64, 183.0), sym(64), y(64);
  // Sample i equals sample 63 - i. The cosines of odd coefficients have opposite signs at those
  // two places, so each pair cancels; the checks below demand exact zeros, not merely tiny
  // remainders.
  for (int i = 0; i < 32; ++i) sym[i] = sym[63 - i] = (i * i) % 251;
  dct_ii(flat.data(), 64, y.data(), 64);
  EXPECT_EQ(y[0], 2 * 64 * 183.0);
  for (int k = 1; k < 64; ++k) EXPECT_EQ(y[k], 0.0) << k;
  // Only the first 16 coefficients are requested, so the rest of y still holds results of the flat
  // input and must not be checked.
  dct_ii(sym.data(), 64, y.data(), 16);
  for (int k = 1; k < 16; k += 2) EXPECT_EQ(y[k], 0.0) << k;
}

TEST(Dct, TwoDimensionalIsColumnsThenRowsAndKeepsTheLowBlock) {
  std::vector<double> m(6 * 4);
  for (size_t i = 0; i < m.size(); ++i) m[i] = std::fmod(i * 53.0, 17.0);
  // The input has 6 rows of 4 and the kept block 3 rows of 2, so coefficient (k, l) sits at k * 2
  // + l. Each pass contributes a factor 2, hence the 4 in the sum below.
  const auto out = dct_ii_2d(m, 6, 4, 3, 2);
  ASSERT_EQ(out.size(), 6u);
  for (int k = 0; k < 3; ++k) {
    for (int l = 0; l < 2; ++l) {
      double want = 0;
      for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 4; ++c)
          want += 4 * m[r * 4 + c] * std::cos(std::numbers::pi * k * (2 * r + 1) / 12.0) *
                  std::cos(std::numbers::pi * l * (2 * c + 1) / 8.0);
      EXPECT_NEAR(out[k * 2 + l], want, 1e-9);
    }
  }
}

TEST(Median, MeanOfTheMiddlePairForEvenCounts) {
  EXPECT_EQ(median({3, 1, 2}), 2);
  EXPECT_EQ(median({4, 1, 3, 2}), 2.5);
  EXPECT_EQ(median({-1, -1}), -1);
  // NaN is not equal to itself, so the empty case needs isnan instead of a comparison.
  EXPECT_TRUE(std::isnan(median({})));
}

}  // namespace
}  // namespace pellwyn::vision
