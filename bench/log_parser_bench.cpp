// The log parser's hot paths: the catch-up read of a 6 MiB backlog at start (one chunk), the same
// text arriving in small pieces as the game writes it, a damaged backlog (a long run of
// backslashes inside one entry's JSON string), and JSON objects of very many keys, alone and as
// the body of one log entry.
#include <benchmark/benchmark.h>

#include <string>

#include "arena/log_parser.h"
#include "core/json.h"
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
BENCHMARK(BM_FeedBackslashRun)
    ->Arg(64 << 10)
    ->Arg(256 << 10)
    ->Arg(6 << 20)
    ->Unit(benchmark::kMillisecond);

// The members of an object of `keys` distinct short keys ("0", "1", ..., "a0", ...: base 62, so
// that 100,000 of them fit in one log entry), each holding 0, without the braces.
std::string members(int keys) {
  static constexpr std::string_view DIGITS =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string text;
  for (int i = 0; i < keys; ++i) {
    std::string key;
    for (int n = i; key.empty() || n > 0; n /= 62) key.insert(key.begin(), DIGITS[n % 62]);
    text += (i ? ",\"" : "\"") + key + "\":0";
  }
  return text;
}

void BM_ParseObjectOfManyKeys(benchmark::State& state) {
  const int keys = static_cast<int>(state.range(0));
  const std::string text = "{" + members(keys) + "}";
  for (auto _ : state) {
    const auto value = pellwyn::parse_json(text);
    if (!value || value->size() != static_cast<std::size_t>(keys))
      state.SkipWithError("the object was not read whole");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseObjectOfManyKeys)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One pack entry whose body holds 100,000 keys besides the pack, as the live reader meets it.
void BM_FeedEntryOf100kKeys(benchmark::State& state) {
  const std::string text =
      "[UnityCrossThreadLogger]Draft.Notify {" + members(100000) + ",\"PackCards\":\"1,2\"}\n";
  if (text.size() > pellwyn::arena::MAX_ENTRY_CHARS) state.SkipWithError("the entry is too long");
  std::size_t events = 0;
  for (auto _ : state) {
    LogParser parser;
    events = parser.feed(text).size();
    benchmark::DoNotOptimize(events);
  }
  if (events != 1) state.SkipWithError("the entry gave no pack");
  state.counters["chars"] = static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FeedEntryOf100kKeys)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
