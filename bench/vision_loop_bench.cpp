// The vision loop's passes on a 1920 x 1080 game window showing a 15-card pack, art alone (no
// OCR): a pass that reads a new pack, from the grab to the pack emitted (target: 15 ms); a pass
// over a still, settled screen, which only grabs and compares thumbnails (target: 1.5 ms); and
// the resident memory over 10,000 reading passes (target: growth under 1 MB).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "app/vision_scene.h"
#include "app/vision_worker.h"
#include "data/catalog.h"
#include "platform/backend.h"
#include "vision/autocal.h"
#include "vision/ocr.h"

namespace {

namespace fs = std::filesystem;
using namespace pellwyn;

// Two packs that take turns on screen, so that every pass reads a pack it has not just read.
const std::vector<int> PACK_A = {112, 103, 114, 101, 109, 115, 106, 110,
                                 104, 111, 107, 102, 108, 113, 105};
const std::vector<int> PACK_B = {126, 117, 128, 116, 122, 130, 119, 125,
                                 118, 124, 121, 127, 120, 129, 123};

struct Scene {
  fs::path dir;
  QImage a, b;
  std::unique_ptr<data::Catalog> catalog;
  test::FakeScreen screen;
  std::vector<CardPtr> cards_a, cards_b;
  int detections = 0;
  int reports = 0;
  std::unique_ptr<app::VisionWorker> worker;

  Scene() {
    char pattern[] = "/tmp/pellwyn-bench-XXXXXX";
    dir = mkdtemp(pattern);
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    vision::set_ocr_loader([] { return nullptr; });
    const testgen::DraftFrame frame_a = test::pack_frame(PACK_A, 1920, 1080);
    const testgen::DraftFrame frame_b = test::pack_frame(PACK_B, 1920, 1080);
    a = frame_a.image;
    b = frame_b.image;
    std::map<int, QImage> cards = test::framed_cards(frame_a, PACK_A);
    cards.merge(test::framed_cards(frame_b, PACK_B));
    if (cards.size() != 30) throw std::runtime_error("the card finder does not see both packs");
    test::write_card_cache(dir / "cache", cards);
    catalog = std::make_unique<data::Catalog>(
        data::CatalogSources{"http://127.0.0.1:9", "", "http://127.0.0.1:9"}, dir / "cache");
    catalog->ensure("TST");
    if (catalog->load_art_hashes() != 30) throw std::runtime_error("art hashes not loaded");
    for (int id : PACK_A) cards_a.push_back(catalog->get_by_arena_id(id));
    for (int id : PACK_B) cards_b.push_back(catalog->get_by_arena_id(id));
    screen.set_window(test::FakeScreen::window_at(0, 0, 1920, 1080));

    app::VisionOptions options;
    options.find_slots = [this](const vision::RgbImage& frame, int expected) {
      ++detections;
      return vision::detect_slots(frame, expected);
    };
    worker = std::make_unique<app::VisionWorker>(*catalog, screen, options);
    QObject::connect(worker.get(), &app::VisionWorker::pack,
                     [this](const std::vector<SlotMatch>& m) {
                       if (std::all_of(m.begin(), m.end(), [](auto& s) { return s.card; }))
                         ++reports;
                     });
  }
  ~Scene() { fs::remove_all(dir); }

  // The tracker's facts and the screen for pack A or B.
  void show(bool first) {
    screen.show(first ? a : b);
    app::VisionInputs in;
    in.arena = screen.find_arena();
    in.in_draft = true;
    in.pack_size = 15;
    in.candidates = first ? cards_a : cards_b;
    worker->set_inputs(std::move(in));
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void BM_PassReadingANewPack(benchmark::State& state) {
  Scene& s = scene();
  bool first = true;
  const int reports = s.reports;
  for (auto _ : state) {
    s.show(first);
    first = !first;
    benchmark::DoNotOptimize(s.worker->pass());
  }
  if (s.reports - reports != static_cast<int>(state.iterations()))
    state.SkipWithError("a pass did not report its whole pack");
}
BENCHMARK(BM_PassReadingANewPack)->Unit(benchmark::kMillisecond);

void BM_PassOverAStillScreen(benchmark::State& state) {
  Scene& s = scene();
  s.show(true);
  for (int i = 0; i < 5; ++i) s.worker->pass();  // reported three times, then settled
  const int detections = s.detections;
  for (auto _ : state) benchmark::DoNotOptimize(s.worker->pass());
  if (s.detections != detections) state.SkipWithError("a still screen was examined again");
}
BENCHMARK(BM_PassOverAStillScreen)->Unit(benchmark::kMillisecond);

// Resident memory after 10,000 reading passes compared with after the first hundred (which
// settle the allocator and Qt's caches).
void BM_RssGrowthOver10000Passes(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) s.show(i % 2 == 0), s.worker->pass();
    const auto before = platform::rss_bytes();
    for (int i = 0; i < 10000; ++i) s.show(i % 2 == 0), s.worker->pass();
    const auto after = platform::rss_bytes();
    state.counters["rss_growth_kb"] =
        (static_cast<double>(after) - static_cast<double>(before)) / 1024.0;
  }
}
BENCHMARK(BM_RssGrowthOver10000Passes)->Iterations(1)->Unit(benchmark::kSecond);

// The loop as it runs in the program, on its own thread with its own pauses, over a pack that
// stays on screen unchanged: the processor it costs over PELLWYN_BENCH_IDLE_S seconds (60 unless
// set), in percent of one core. The rest of the process is idle then (the shell bench's idle
// figure), since a settled reading sends nothing to the windows.
void BM_LoopCpuOverAStillPack(benchmark::State& state) {
  Scene& s = scene();
  const char* env = std::getenv("PELLWYN_BENCH_IDLE_S");
  const double seconds = env ? std::atof(env) : 60.0;
  for (auto _ : state) {
    s.show(true);
    std::thread loop([&] { s.worker->run(); });
    std::this_thread::sleep_for(std::chrono::seconds(3));  // read three times, then settled
    auto cpu = [] {
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double before = cpu();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double used = cpu() - before;
    s.worker->stop();
    loop.join();
    state.counters["cpu_pct_of_one_core"] = 100.0 * used / seconds;
  }
}
BENCHMARK(BM_LoopCpuOverAStillPack)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
