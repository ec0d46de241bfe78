// The log reader end to end: the tail's first poll of a big log plus the parser's feed of it (what
// every start of the program pays), the memory a huge append costs the tail and the parser, and
// whole `pellwyn-tool events` runs on a 6 MiB backlog measured against runs on an empty file, so
// that process start-up drops out of the figure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arena/log_parser.h"
#include "arena/log_tail.h"
#include "log_backlog.h"
#include "proc_status.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using pellwyn::arena::LogParser;
using pellwyn::arena::LogTail;

fs::path write_temp(const std::string& name, const std::string& text) {
  const fs::path path = fs::temp_directory_path() / name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

void BM_TailFirstPollAndFeedOfTenMiB(benchmark::State& state) {
  const fs::path path =
      write_temp("pellwyn-bench-Player.log", pellwyn::bench::backlog_from_fixtures(10u << 20));
  std::size_t read = 0, events = 0;
  for (auto _ : state) {
    LogTail tail(path);
    LogParser parser;
    const auto chunk = tail.poll();
    read = chunk ? chunk->size() : 0;
    events = chunk ? parser.feed(*chunk).size() : 0;
    benchmark::DoNotOptimize(events);
  }
  fs::remove(path);
  if (read != LogTail::START_BYTES) state.SkipWithError("first poll did not read the last 6 MiB");
  state.counters["events"] = static_cast<double>(events);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * read));
}
BENCHMARK(BM_TailFirstPollAndFeedOfTenMiB)->Unit(benchmark::kMillisecond);

// Resets the process's peak resident memory to what it holds now (Linux 4.0 and later).
bool reset_peak_rss() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

// 200 MiB of bytes that are not UTF-8 (each becomes a three-byte replacement character) and hold
// no entry marker, appended at once to a log the tail already follows, then read to the end by
// the tail and the parser as the log worker does. Counters: the growth of the peak resident
// memory over what the process held before the reading, and what it still holds afterwards.
void BM_TailAndParseA200MiBAppend(benchmark::State& state) {
  const fs::path path = write_temp("pellwyn-bench-append.log", "start\n");
  long peak_growth = 0, kept = 0, chunks = 0;
  bool peak_reset = true;
  for (auto _ : state) {
    state.PauseTiming();
    LogTail tail(path);
    LogParser parser;
    if (const auto first = tail.poll()) parser.feed(*first);
    {
      std::ofstream out(path, std::ios::binary | std::ios::app);
      const std::vector<char> block(1 << 20, '\xFF');
      for (int i = 0; i < 200; ++i)
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const long before = pellwyn::bench::status_kib("VmRSS:");
    peak_reset = reset_peak_rss() && peak_reset;
    state.ResumeTiming();
    chunks = 0;
    while (const auto chunk = tail.poll()) {
      benchmark::DoNotOptimize(parser.feed(*chunk));
      ++chunks;
    }
    state.PauseTiming();
    peak_growth = std::max(peak_growth, pellwyn::bench::status_kib("VmHWM:") - before);
    kept = std::max(kept, pellwyn::bench::status_kib("VmRSS:") - before);
    std::ofstream(path, std::ios::binary) << "start\n";
    state.ResumeTiming();
  }
  fs::remove(path);
  if (!peak_reset) state.SkipWithError("cannot reset the peak resident memory");
  state.counters["peak_growth_mib"] = static_cast<double>(peak_growth) / 1024;
  state.counters["kept_mib"] = static_cast<double>(kept) / 1024;
  state.counters["chunks"] = static_cast<double>(chunks);
}
BENCHMARK(BM_TailAndParseA200MiBAppend)->Iterations(2)->Unit(benchmark::kMillisecond);

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  // user + system time of the process
  long minor_faults = 0;
  long max_rss_kib = 0;
};

// One `pellwyn-tool events FILE` with its output thrown away.
Run run_tool(const fs::path& file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const std::string tool = PELLWYN_TOOL, events = "events", path = file.string();
  char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>(events.c_str()),
                  const_cast<char*>(path.c_str()), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  Run run;
  if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    run.minor_faults = usage.ru_minflt;
    run.max_rss_kib = usage.ru_maxrss;
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

// Each iteration runs the tool on an empty file and on the backlog; the iteration's time is the
// difference, and the counters give both runs and the backlog run's memory.
void BM_ToolEventsSixMiBBeyondStartUp(benchmark::State& state) {
  const fs::path empty = write_temp("pellwyn-bench-empty.log", "");
  const fs::path full =
      write_temp("pellwyn-bench-backlog.log", pellwyn::bench::backlog_from_fixtures(6u << 20));
  double empty_s = 0, full_s = 0, extra_cpu_s = 0;
  long faults = 0, rss = 0;
  for (auto _ : state) {
    const Run a = run_tool(empty);
    const Run b = run_tool(full);
    empty_s += a.seconds;
    full_s += b.seconds;
    extra_cpu_s += b.cpu_seconds - a.cpu_seconds;
    faults += b.minor_faults - a.minor_faults;
    rss = std::max(rss, b.max_rss_kib - a.max_rss_kib);
    state.SetIterationTime(std::max(0.0, b.seconds - a.seconds));
  }
  fs::remove(empty);
  fs::remove(full);
  const auto n = static_cast<double>(state.iterations());
  state.counters["empty_ms"] = 1e3 * empty_s / n;
  state.counters["backlog_ms"] = 1e3 * full_s / n;
  // On a busy machine the wall-clock figures wait for a core; the processes' own time does not.
  state.counters["extra_cpu_ms"] = 1e3 * extra_cpu_s / n;
  state.counters["extra_faults"] = static_cast<double>(faults) / n;
  state.counters["extra_rss_kib"] = static_cast<double>(rss);
}
BENCHMARK(BM_ToolEventsSixMiBBeyondStartUp)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
