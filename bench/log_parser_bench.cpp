// The log parser's hot paths: the catch-up read of a 6 MiB backlog at start (one chunk), the same
// text arriving in small pieces as the game writes it, and a damaged backlog (a long run of
// backslashes inside one entry's JSON string).
#include <benchmark/benchmark.h>

#include <string>

#include "arena/log_parser.h"
#include "log_backlog.h"

namespace {

using pellwyn::arena::LogParser;

const std::string& six_mebibytes() {
  static const std::string text = pellwyn::bench::backlog_from_fixtures(6u << 20);
  return text;
}

void BM_FeedOneChunk(benchmark::State& state) {
  const std::string& text = six_mebibytes();
  std::size_t events = 0;
  for (auto _ : state) {
    LogParser parser;
    events = parser.feed(text).size();
    benchmark::DoNotOptimize(events);
  }
  state.counters["events"] = static_cast<double>(events);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FeedOneChunk)->Unit(benchmark::kMillisecond);

void BM_FeedFourKiBPieces(benchmark::State& state) {
  const std::string& text = six_mebibytes();
  const std::string_view view(text);
  std::size_t events = 0;
  for (auto _ : state) {
    LogParser parser;
    events = 0;
    for (std::size_t at = 0; at < view.size(); at += 4096)
      events += parser.feed(view.substr(at, 4096)).size();
    benchmark::DoNotOptimize(events);
  }
  state.counters["events"] = static_cast<double>(events);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FeedFourKiBPieces)->Unit(benchmark::kMillisecond);

// A pick request whose JSON string holds `size` backslashes, followed by a pack entry.
void BM_FeedBackslashRun(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  const std::string text = "[UnityCrossThreadLogger]==> EventPlayerDraftMakePick {\"request\":\"" +
                           std::string(size, '\\') +
                           "\n[UnityCrossThreadLogger]Draft.Notify {\"PackCards\":\"1,2\"}\n";
  for (auto _ : state) {
    LogParser parser;
    benchmark::DoNotOptimize(parser.feed(text).size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FeedBackslashRun)->Arg(64 << 10)->Arg(256 << 10)->Arg(6 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
