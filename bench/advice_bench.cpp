// The advice engine in process: one analysis of a late-draft pack (15 cards, a 44-card pool, 24
// packs seen) and one deck from a 45-card pool. Each reports its 99th percentile next to the
// mean, since a slow answer is what a drafter notices.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "advice/analysis.h"
#include "advice/deck.h"
#include "advice/fixture_set.h"  // tests/advice: the invented set

namespace {

using namespace pellwyn::advice;
using pellwyn::advice::testing::booster;
using pellwyn::advice::testing::fixture_set;
using pellwyn::advice::testing::names_of;

std::vector<std::string> cards(std::mt19937& rng, size_t n) {
  std::vector<std::string> out;
  while (out.size() < n)
    for (const std::string& name : names_of(booster(rng)))
      if (out.size() < n) out.push_back(name);
  return out;
}

template <typename Call>
void timed(benchmark::State& state, Call call) {
  std::vector<double> micros;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    call();
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(micros.begin(), micros.end());
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["p50_us"] = micros[micros.size() / 2];
}

void BM_Analyze(benchmark::State& state) {
  const SetData& set = fixture_set();
  std::mt19937 rng(1);
  // Pack 3, pick 1: the last 24 packs seen are pack 1 from pick 6 on, all of pack 2, and this one.
  AnalyzeRequest r;
  r.pack_number = 3;
  r.pick_number = 1;
  r.pack = cards(rng, 15);
  r.pool = cards(rng, 44);
  for (int pick = 6; pick <= 15; ++pick)
    r.seen.push_back({1, pick, cards(rng, static_cast<size_t>(16 - pick))});
  for (int pick = 1; pick <= 13; ++pick)
    r.seen.push_back({2, pick, cards(rng, static_cast<size_t>(16 - pick))});
  r.seen.push_back({3, 1, r.pack});
  timed(state, [&] { benchmark::DoNotOptimize(analyze(r, set)); });
}
BENCHMARK(BM_Analyze)->Unit(benchmark::kMicrosecond);

void BM_BuildDeck(benchmark::State& state) {
  const SetData& set = fixture_set();
  std::mt19937 rng(2);
  DeckRequest r;
  r.pool = cards(rng, 45);
  timed(state, [&] { benchmark::DoNotOptimize(build_deck(r, set)); });
}
BENCHMARK(BM_BuildDeck)->Unit(benchmark::kMicrosecond);

// Building the set itself happens once per set and ratings refresh, off any request's path.
void BM_MakeSet(benchmark::State& state) {
  const SetData& set = fixture_set();
  for (auto _ : state) benchmark::DoNotOptimize(make_set("PWX", set.cards));
}
BENCHMARK(BM_MakeSet)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
