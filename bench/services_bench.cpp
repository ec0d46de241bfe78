// Telemetry::record on the UI thread with a full queue, and a 50 MB update download from a
// loopback server: its speed against a plain write of the same file, and how far the resident
// memory grows while it runs.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/backend.h"
#include "services/telemetry.h"
#include "services/updater.h"

namespace fs = std::filesystem;
using pellwyn::Json;

namespace {

// The queue file goes into the caller's temporary directory, which must outlive the Telemetry
// object built from these options. An hour between flushes is far longer than a run, so the
// interval does not come round inside a timed loop.
pellwyn::Telemetry::Options quiet_options(const QTemporaryDir& dir) {
  return {.queue_path = fs::path(dir.path().toStdString()) / "telemetry_queue.json",
          .flush_interval = std::chrono::hours(1)};
}

void BM_TelemetryRecordFullQueue(benchmark::State& state) {
  QTemporaryDir dir;
  pellwyn::Telemetry telemetry("http://127.0.0.1:9", "", true, quiet_options(dir));
  const Json payload = {
      {"draftId", "abc"}, {"packNumber", 1}, {"pickNumber", 3}, {"pack", {"A", "B", "C"}}};
  // The fill stands before the state loop and so is not timed; the measured calls start with
  // MAX_BUFFER events already recorded.
  for (std::size_t i = 0; i < pellwyn::Telemetry::MAX_BUFFER; ++i)
    telemetry.record("fill", payload);
  for (auto _ : state) telemetry.record("pack_analyzed", payload);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TelemetryRecordFullQueue);

void BM_TelemetryRecordLogTimeFullQueue(benchmark::State& state) {
  QTemporaryDir dir;
  pellwyn::Telemetry telemetry("http://127.0.0.1:9", "", true, quiet_options(dir));
  const Json payload = {{"kind", "pack"}, {"log_ts", "2024-01-02T15:04:05"}};
  // The time is built once out here, so the loop measures what record does with a given time and
  // not the making of the string.
  const pellwyn::TelemetryTime when = std::string("2024-01-02T15:04:05");
  for (std::size_t i = 0; i < pellwyn::Telemetry::MAX_BUFFER; ++i)
    telemetry.record("fill", payload);
  for (auto _ : state) telemetry.record("log_pack", payload, when);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TelemetryRecordLogTimeFullQueue);

// 50 * 1,048,576 = 52,428,800 bytes.
constexpr std::size_t DOWNLOAD_BYTES = 50u << 20;

// Serves DOWNLOAD_BYTES with a length, generated from one small block.
class LoopbackFileServer {
 public:
  LoopbackFileServer() : block_(1u << 20, 'p') {
    server_.Get("/Pellwyn-Setup-9.9.exe", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(
          DOWNLOAD_BYTES, "application/octet-stream",
          [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            // httplib calls the provider again with a rising offset until the declared length is
            // sent, so each call may write less than asked. The block size keeps the read inside
            // block_, and the remainder ends the file exactly: at offset 52,000,000 at most
            // 428,800 bytes are left.
            std::size_t n = std::min({length, block_.size(), DOWNLOAD_BYTES - offset});
            return sink.write(block_.data(), n);
          });
    });
    // Binding comes before the thread starts, so the port is known here and url() is right as soon
    // as the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackFileServer() {
    // stop() makes listen_after_bind return, which lets the join finish. The thread must be joined
    // before the members go, as its handlers read block_ and destroying a joinable std::thread
    // ends the program.
    server_.stop();
    thread_.join();
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/Pellwyn-Setup-9.9.exe";
  }

 private:
  std::string block_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

void BM_UpdateDownload50MB(benchmark::State& state) {
  LoopbackFileServer server;
  QTemporaryDir dir;
  double growth = 0;
  for (auto _ : state) {
    // The server runs in this same process, so its own buffers count towards the growth too.
    const std::uint64_t before = pellwyn::platform::rss_bytes();
    // Starting at the first reading keeps the peak from falling below it, so the unsigned
    // subtraction further down cannot wrap.
    std::uint64_t peak = before;
    fs::path file =
        pellwyn::download_installer(server.url(),
                                    [&](std::uint64_t, std::uint64_t) {
                                      peak = std::max(peak, pellwyn::platform::rss_bytes());
                                    },
                                    {}, {.directory = fs::path(dir.path().toStdString())});
    // The counter keeps the worst download of the run, in units of 1,048,576 bytes.
    growth = std::max(growth, static_cast<double>(peak - before) / (1 << 20));
    benchmark::DoNotOptimize(file);
    // Deleting the file is not part of the download, so the clock stands still for it.
    state.PauseTiming();
    fs::remove_all(file.parent_path());  // each download has a folder of its own
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DOWNLOAD_BYTES));
  state.counters["rss_growth_MB"] = growth;
}
BENCHMARK(BM_UpdateDownload50MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same bytes written straight to disk in the download's chunk size: the speed to match.
void BM_PlainWrite50MB(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string chunk(pellwyn::DOWNLOAD_CHUNK_BYTES, 'p');
  const std::string path = (fs::path(dir.path().toStdString()) / "plain.bin").string();
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // Whole chunks are written, so the total equals DOWNLOAD_BYTES when that is a multiple of the
    // chunk size; keep it so, or the two speeds cover different amounts.
    for (std::size_t done = 0; done < DOWNLOAD_BYTES; done += chunk.size())
      std::fwrite(chunk.data(), 1, chunk.size(), f);
    // Closing inside the loop puts the flush of stdio's buffer into the measured time.
    std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * DOWNLOAD_BYTES));
}
BENCHMARK(BM_PlainWrite50MB)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the telemetry timer needs one
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
