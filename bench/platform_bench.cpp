// The stamp overlay repaints on every session change and every 400 ms pulse while an analysis is
// pending, over the whole game window; the game-window lookups run on every 250 ms tracker tick.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "arena/window.h"
#include "ui/stamp_overlay.h"

namespace {

using namespace pellwyn;

std::vector<PackAdvice> full_pack() {
  const char* grades[] = {"A+", "A",  "A-", "B+", "B", "B-", "C+", "C",
                          "C-", "D+", "D",  "D-", "F", "?",  "B"};
  std::vector<PackAdvice> advice;
  for (int i = 0; i < 15; ++i) {
    PackAdvice row;
    row.card.name = "Card " + std::to_string(i);
    row.card.grade = grades[i];
    row.card.gih_wr = 0.6 - i * 0.01;
    row.slot = i;
    advice.push_back(std::move(row));
  }
  return advice;
}

// state.range(0): 1 = graded with win rates and both rings, 0 = pending dots.
void BM_PaintFifteenStamps(benchmark::State& state) {
  const bool graded = state.range(0) == 1;
  ui::StampOverlay overlay;
  overlay.resize(1920, 1080);
  overlay.set_pack(full_pack(), vision::default_slots(15), graded, !graded, 2, "Card 5");
  QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  target.fill(Qt::transparent);
  for (auto _ : state) {
    QPainter painter(&target);
    overlay.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  }
  state.SetLabel(graded ? "graded, TAKE x2 + NEXT, win rates" : "pending dots");
}
BENCHMARK(BM_PaintFifteenStamps)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The same paint plus clearing the 1920 x 1080 surface first, as a translucent window's
// backing store does before every repaint.
void BM_ClearAndPaintFifteenStamps(benchmark::State& state) {
  ui::StampOverlay overlay;
  overlay.resize(1920, 1080);
  overlay.set_pack(full_pack(), vision::default_slots(15), true, false, 2, "Card 5");
  QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    target.fill(Qt::transparent);
    QPainter painter(&target);
    overlay.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  }
}
BENCHMARK(BM_ClearAndPaintFifteenStamps)->Unit(benchmark::kMicrosecond);

void BM_FindArenaGeneric(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(arena::find_arena());
}
BENCHMARK(BM_FindArenaGeneric);

void BM_ForegroundIsOursGeneric(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(arena::foreground_is_ours());
}
BENCHMARK(BM_ForegroundIsOursGeneric);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
