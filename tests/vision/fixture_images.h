/*
 * Supplies pictures and expected values to the tests. A source string names either a file in the
 * fixture directory or a formula with a size, and both routes end in an RgbImage with three bytes
 * per pixel. Expected values come from a JSON file in the same directory.
 */
#pragma once
// Test images the imaging tests share: the committed files and the ones built from formulas.
#include <QCryptographicHash>
#include <fstream>
#include <sstream>
#include <string>

#include "core/json.h"
#include "vision/imaging.h"

namespace pellwyn::vision::testing {

inline std::string images_dir() { return std::string(PELLWYN_FIXTURES) + "/images/"; }

// The values tests/vision/make_phash_fixtures.py recorded from the reference libraries.
inline const Json& expected() {
  // The function-local static reads and parses the file on the first call; later calls return the
  // same object.
  static const Json values = [] {
    std::ifstream in(images_dir() + "expected.json");
    std::stringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
  }();
  return values;
}

inline std::string sha1(const std::vector<uint8_t>& bytes) {
  return QCryptographicHash::hash(
             QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
             QCryptographicHash::Sha1)
      .toHex()
      .toStdString();
}

// The generator's integer formulas, "synthetic:{name}:{w}x{h}".
inline RgbImage synthetic(const std::string& source) {
  // The search for x starts at the second colon, so a name containing x still parses. A size that
  // is not a number makes stoi throw.
  const auto first = source.find(':'), second = source.find(':', first + 1),
             x = source.find('x', second);
  const std::string name = source.substr(first + 1, second - first - 1);
  const int w = std::stoi(source.substr(second + 1, x - second - 1)),
            h = std::stoi(source.substr(x + 1));
  RgbImage img{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 3)};
  // C++ keeps the sign in %, so adding 256 lifts negatives: -145 becomes 111.
  auto mod = [](long v) { return static_cast<uint8_t>(((v % 256) + 256) % 256); };
  for (int y = 0; y < h; ++y) {
    for (int xx = 0; xx < w; ++xx) {
      uint8_t* p = &img.data[(static_cast<size_t>(y) * w + xx) * 3];
      if (name == "pattern") {
        p[0] = mod(7L * xx + 3L * y);
        p[1] = mod(static_cast<long>(xx) * y);
        p[2] = mod(255L - xx - 2L * y);
      } else {
        // Division precedes the modulus: at (40, 32) in a 64x64 image, dx is 19, dy is 0 and v is
        // 361 / 37 = 9.
        const long dx = xx - w / 3, dy = y - h / 2, v = (dx * dx + dy * dy) / 37 % 256;
        p[0] = mod(v);
        p[1] = mod(v + xx / 4);
        p[2] = mod(255 - v + y / 8);
      }
    }
  }
  return img;
}

inline RgbImage source_image(const std::string& source) {
  if (source.rfind("synthetic:", 0) == 0) return synthetic(source);
  // A failed load becomes a default image, not an error.
  return load_rgb(images_dir() + source).value_or(RgbImage{});
}

}  // namespace pellwyn::vision::testing
