// Identification of a full pack on a 1920 x 1080 frame, with the art alone (no OCR), and the
// resident memory of the vision loop's per-frame work repeated many times.
#include <benchmark/benchmark.h>

#include <QImage>
#include <algorithm>
#include <fstream>
#include <random>
#include <string>

#include "proc_status.h"
#include "support/frame_gen.h"
#include "vision/autocal.h"
#include "vision/identify.h"
#include "vision/ocr.h"
#include "vision/phash.h"

namespace {

using namespace pellwyn;
using namespace pellwyn::vision;

constexpr int PACK = 15;

struct Scene {
  testgen::DraftFrame frame;
  std::vector<Card> candidates;
};

const Scene& scene() {
  static const Scene s = [] {
    set_ocr_loader([] { return nullptr; });
    Scene out;
    testgen::FrameSpec want;
    want.cards = PACK;
    out.frame = testgen::draw_draft_frame(want);
    // Reference hashes from the cards as the frame shows them, as the catalog would hold them.
    for (int i = 0; i < PACK; ++i) {
      QImage face = out.frame.image.copy(out.frame.cards[i].toRect());
      Card card{.name = "Card " + std::to_string(i)};
      card.art_hashes = {to_hex(art_hash(from_qimage(face)))};
      out.candidates.push_back(card);
    }
    return out;
  }();
  return s;
}

long rss_kb() { return pellwyn::bench::status_kib("VmRSS:"); }
long peak_rss_kb() { return pellwyn::bench::status_kib("VmHWM:"); }

void BM_IdentifyPack(benchmark::State& state) {
  const Scene& s = scene();
  CardList catalog;
  int matched = 0;
  for (auto _ : state) {
    auto result = identify_pack(s.frame.frame, s.frame.truth, catalog, s.candidates);
    matched = static_cast<int>(std::count_if(
        result.begin(), result.end(), [](const SlotMatch& m) { return m.card.has_value(); }));
    benchmark::DoNotOptimize(result);
  }
  state.counters["matched"] = matched;
}
BENCHMARK(BM_IdentifyPack)->Unit(benchmark::kMillisecond);

// One vision pass as the loop runs it: find the slots, then identify the cards in them.
int detect_and_identify(const Scene& s, const CardSource& catalog) {
  auto slots_found = detect_slots(s.frame.frame, PACK);
  if (!slots_found) return 0;
  auto result = identify_pack(s.frame.frame, *slots_found, catalog, s.candidates);
  return static_cast<int>(std::count_if(result.begin(), result.end(),
                                        [](const SlotMatch& m) { return m.card.has_value(); }));
}

void BM_DetectAndIdentify(benchmark::State& state) {
  const Scene& s = scene();
  CardList catalog;
  int matched = 0;
  for (auto _ : state) benchmark::DoNotOptimize(matched = detect_and_identify(s, catalog));
  state.counters["matched"] = matched;
}
BENCHMARK(BM_DetectAndIdentify)->Unit(benchmark::kMillisecond);

// Resident memory after 1,000 passes compared with after the first one (which settles the
// allocator and Qt's caches).
void BM_RssGrowthOver1000Passes(benchmark::State& state) {
  const Scene& s = scene();
  CardList catalog;
  for (auto _ : state) {
    detect_and_identify(s, catalog);
    long before = rss_kb();
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(detect_and_identify(s, catalog));
    state.counters["rss_growth_kb"] = static_cast<double>(rss_kb() - before);
  }
}
BENCHMARK(BM_RssGrowthOver1000Passes)->Iterations(1)->Unit(benchmark::kMillisecond);

// The pack not known: every slot a screen can show against a catalog of range(0) cards with
// random reference hashes. The peak resident memory the call adds grows with the cards alone.
void BM_IdentifyScreenfulAgainstCatalog(benchmark::State& state) {
  const Scene& s = scene();
  std::mt19937_64 rng(5);
  std::vector<Card> cards(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < cards.size(); ++i) {
    Hash256 h{rng(), rng(), rng(), rng()};
    cards[i].name = "Card " + std::to_string(i);
    cards[i].art_hashes = {to_hex(h)};
  }
  CardList catalog(std::move(cards));
  std::vector<Slot> rects;
  while (rects.size() < static_cast<size_t>(MAX_SLOTS))
    rects.push_back(s.frame.truth[rects.size() % s.frame.truth.size()]);
  const long before = rss_kb();
  int matched = 0;
  for (auto _ : state) {
    auto result = identify_pack(s.frame.frame, rects, catalog);
    matched = static_cast<int>(std::count_if(
        result.begin(), result.end(), [](const SlotMatch& m) { return m.card.has_value(); }));
  }
  state.counters["matched"] = matched;
  state.counters["peak_rss_added_kb"] = static_cast<double>(peak_rss_kb() - before);
}
BENCHMARK(BM_IdentifyScreenfulAgainstCatalog)
    ->Arg(5000)
    ->Arg(50000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
