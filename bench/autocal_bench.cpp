// Card-slot detection and the motion thumbnail, on synthetic draft screens (1920 x 1080 unless
// named otherwise).
#include <benchmark/benchmark.h>

#include "support/frame_gen.h"
#include "vision/autocal.h"

namespace {

namespace gen = pellwyn::testgen;
namespace vision = pellwyn::vision;

vision::RgbImage frame(gen::Scene scene, int width = 1920, int height = 1080) {
  gen::FrameSpec want;
  want.scene = scene;
  want.width = width;
  want.height = height;
  return gen::draw_draft_frame(want).frame;
}

void BM_DetectFullPack(benchmark::State& state) {
  const auto f = frame(gen::Scene::Pack);
  if (!vision::detect_slots(f, 15)) state.SkipWithError("pack not found");
  for (auto _ : state) benchmark::DoNotOptimize(vision::detect_slots(f, 15));
}
BENCHMARK(BM_DetectFullPack)->Unit(benchmark::kMillisecond);

// A 2560 x 1440 frame, whose working copy is not a plain halving of it.
void BM_DetectFullPack1440p(benchmark::State& state) {
  const auto f = frame(gen::Scene::Pack, 2560, 1440);
  if (!vision::detect_slots(f, 15)) state.SkipWithError("pack not found");
  for (auto _ : state) benchmark::DoNotOptimize(vision::detect_slots(f, 15));
}
BENCHMARK(BM_DetectFullPack1440p)->Unit(benchmark::kMillisecond);

// The same without moving the edges onto the cards' borders or checking the cells around.
void BM_DetectFullPackLatticeOnly(benchmark::State& state) {
  const auto f = frame(gen::Scene::Pack);
  for (auto _ : state)
    benchmark::DoNotOptimize(vision::detect_slots_with(f, 15, vision::DetectSteps::LatticeOnly));
}
BENCHMARK(BM_DetectFullPackLatticeOnly)->Unit(benchmark::kMillisecond);

// No card-shaped pairs of edges: refused once the edge signals have been measured.
void BM_DetectRefusedScreen(benchmark::State& state) {
  const auto f = frame(gen::Scene::Empty);
  if (vision::detect_slots(f, 15)) state.SkipWithError("empty screen accepted");
  for (auto _ : state) benchmark::DoNotOptimize(vision::detect_slots(f, 15));
}
BENCHMARK(BM_DetectRefusedScreen)->Unit(benchmark::kMillisecond);

// A pack that is not the size asked for, as while a pick is taken: refused after the lattice's
// likely placements were each checked against the full frame. Arguments: the cards shown, the
// cards asked for.
void BM_DetectWrongCount(benchmark::State& state) {
  gen::FrameSpec want;
  want.cards = static_cast<int>(state.range(0));
  const int asked = static_cast<int>(state.range(1));
  const auto f = gen::draw_draft_frame(want).frame;
  if (vision::detect_slots(f, asked)) state.SkipWithError("wrong count accepted");
  for (auto _ : state) benchmark::DoNotOptimize(vision::detect_slots(f, asked));
}
BENCHMARK(BM_DetectWrongCount)
    ->Args({14, 15})
    ->Args({8, 15})
    ->Args({15, 14})
    ->Args({15, 8})
    ->Unit(benchmark::kMillisecond);

// Screens whose cards show no black border bands: every reading is refined once for black bands
// and refused, then again for light or inner bands. Arguments: 0 a near-black scene (found by
// the black borders' inner sides), 1 silver-bordered cards (this frame is refused after all).
void BM_DetectOtherBands(benchmark::State& state) {
  gen::FrameSpec want;
  if (state.range(0) == 0)
    want.brightness = 0.12;
  else
    want.borders.assign(15, gen::Border::Silver);
  const auto f = gen::draw_draft_frame(want).frame;
  for (auto _ : state) benchmark::DoNotOptimize(vision::detect_slots(f, 15));
}
BENCHMARK(BM_DetectOtherBands)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MotionThumbnail(benchmark::State& state) {
  const auto f = frame(gen::Scene::Pack);
  for (auto _ : state) benchmark::DoNotOptimize(vision::motion_thumbnail(f));
}
BENCHMARK(BM_MotionThumbnail)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
