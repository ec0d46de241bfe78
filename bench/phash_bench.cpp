// The art hash of one decoded 488 x 680 card image (budget: 1 ms) and the Hamming distance that
// identification runs for every slot against every candidate printing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "vision/imaging.h"
#include "vision/phash.h"

namespace {

using namespace pellwyn::vision;

const RgbImage& card() {
  static const RgbImage image = [] {
    auto loaded = load_rgb(PELLWYN_FIXTURES "/images/card.png");
    if (!loaded || loaded->width != 488 || loaded->height != 680) {
      std::cerr << "phash_bench: cannot load the 488 x 680 card fixture\n";
      std::exit(1);
    }
    return *loaded;
  }();
  return image;
}

void BM_ArtHash(benchmark::State& state) {
  const RgbImage& image = card();
  for (auto _ : state) benchmark::DoNotOptimize(art_hash(image));
}
BENCHMARK(BM_ArtHash)->Unit(benchmark::kMicrosecond);

void BM_ScreenFrameBilinear(benchmark::State& state) {
  // A 1920 x 1080 grey frame reduced to the 640 x 360 working frame of the slot finder.
  GreyImage frame{1920, 1080, std::vector<uint8_t>(1920 * 1080)};
  for (size_t i = 0; i < frame.data.size(); ++i)
    frame.data[i] = static_cast<uint8_t>(i * 7 + i / 1920);
  for (auto _ : state) benchmark::DoNotOptimize(resize_bilinear(frame, 640, 360));
}
BENCHMARK(BM_ScreenFrameBilinear)->Unit(benchmark::kMicrosecond);

void BM_Hamming(benchmark::State& state) {
  Hash256 a = art_hash(card()), b = *parse_hash(std::string(64, 'a'));
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(hamming(a, b));
  }
}
BENCHMARK(BM_Hamming);

}  // namespace

BENCHMARK_MAIN();
