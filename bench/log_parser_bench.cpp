// The log reader's hot paths: the catch-up read of a 6 MiB backlog at start (one chunk), the same
// text arriving in small pieces as the game writes it, and the tail's first read of a big log.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "arena/log_parser.h"
#include "arena/log_tail.h"

namespace {

using pellwyn::arena::LogParser;
using pellwyn::arena::LogTail;

class Random {
 public:
  std::uint32_t next(std::uint32_t bound) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state_ >> 33) % bound;
  }

 private:
  std::uint64_t state_ = 42;
};

std::string ids(Random& rng, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? "," : "") + std::to_string(90000 + rng.next(400));
  return out;
}

std::string quoted(const std::string& json) {
  std::string out;
  for (const char c : json) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string head(Random& rng, const char* method) {
  return "[UnityCrossThreadLogger]1/" + std::to_string(1 + rng.next(28)) + "/2025 " +
         std::to_string(1 + rng.next(12)) + ":" + std::to_string(10 + rng.next(50)) + ":" +
         std::to_string(10 + rng.next(50)) + " PM\n<== " + method + "(" +
         std::to_string(rng.next(1000000)) + ")\n";
}

// What a long session's Player.log looks like: mostly other loggers and unrelated messages (game
// state updates, business events, card collection), with a few hundred draft and account entries.
std::string backlog(std::size_t size) {
  Random rng;
  std::string log;
  int drafty = 0;
  while (log.size() < size) {
    switch (rng.next(20)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        log += "[Accounts - Client] Token refreshed for session " + std::to_string(rng.next(99999)) +
               "\n(Filename: C:\\buildslave\\unity\\build\\Runtime/Export/Debug/Debug.bindings.h "
               "Line: 39)\n\n";
        break;
      case 5:
      case 6:
      case 7:
      case 8: {
        log += "[UnityCrossThreadLogger]1/2/2025 3:04:05 PM: Match to XYZ: GreToClientEvent\n"
               "{ \"transactionId\": \"" + std::to_string(rng.next(1 << 30)) +
               "\", \"greToClientEvent\": { \"greToClientMessages\": [ ";
        const int objects = 10 + static_cast<int>(rng.next(60));
        for (int i = 0; i < objects; ++i)
          log += std::string(i ? ", " : "") + "{ \"instanceId\": " + std::to_string(rng.next(500)) +
                 ", \"grpId\": " + std::to_string(70000 + rng.next(9000)) +
                 ", \"zoneId\": 31, \"visibility\": \"Visibility_Public\", \"name\": \"{card}\" }";
        log += " ] } }\n";
        break;
      }
      case 9:
      case 10:
      case 11:
        log += "[UnityCrossThreadLogger]==> LogBusinessEvents {\"id\":\"" +
               std::to_string(rng.next(1 << 30)) + "\",\"request\":\"" +
               quoted("{\"EventType\":12,\"PlayerId\":\"ABCDEF\",\"Duration\":" +
                      std::to_string(rng.next(5000)) + ",\"SceneName\":\"Home\"}") +
               "\"}\n";
        break;
      case 12:
      case 13:
        log += head(rng, "GetPlayerCardsV3") + "{";
        for (int i = 0; i < 300; ++i)
          log += std::string(i ? "," : "") + "\"" + std::to_string(70000 + i) + "\":" +
                 std::to_string(1 + rng.next(4));
        log += "}\n";
        break;
      case 14:
      case 15:
      case 16:
        log += "Matchmaking: GRE connection idle for " + std::to_string(rng.next(60)) +
               " s\n[UnityCrossThreadLogger]Client.SceneChange {\"fromSceneName\":\"Home\","
               "\"toSceneName\":\"Draft\",\"initiator\":\"System\"}\n";
        break;
      default: {
        // One draft or account message in about forty.
        if (rng.next(2) != 0) {
          log += "[UnityCrossThreadLogger]==> LogBusinessEvents {\"id\":\"1\",\"request\":\"{}\"}\n";
          break;
        }
        ++drafty;
        switch (rng.next(6)) {
          case 0:
            log += "[UnityCrossThreadLogger]Draft.Notify {\"draftId\":\"d-1\",\"SelfPick\":" +
                   std::to_string(1 + rng.next(14)) + ",\"SelfPack\":1,\"PackCards\":\"" +
                   ids(rng, 14) + "\"}\n";
            break;
          case 1:
            log += "[UnityCrossThreadLogger]==> EventPlayerDraftMakePick {\"id\":\"p\",\"request\":\"" +
                   quoted("{\"DraftId\":\"d-1\",\"GrpIds\":[" + ids(rng, 1) + "],\"Pack\":1,\"Pick\":2}") +
                   "\"}\n";
            break;
          case 2:
            log += head(rng, "BotDraftDraftStatus") + "{\"CurrentModule\":\"BotDraft\",\"Payload\":\"" +
                   quoted("{\"Result\":\"Success\",\"EventName\":\"QuickDraft_XYZ_20250101\","
                          "\"DraftStatus\":\"PickNext\",\"PackNumber\":0,\"PickNumber\":3,"
                          "\"DraftPack\":[" + ids(rng, 11) + "],\"PickedCards\":[" + ids(rng, 3) +
                          "]}") + "\"}\n";
            break;
          case 3:
            log += head(rng, "RankGetCombinedRankInfo") +
                   "{\"limitedSeasonOrdinal\":80,\"limitedClass\":\"Gold\",\"limitedLevel\":2,"
                   "\"limitedStep\":1,\"constructedClass\":\"Silver\"}\n";
            break;
          case 4:
            log += head(rng, "StartHook") +
                   "{\"InventoryInfo\":{\"Gems\":100,\"Gold\":2000,\"Boosters\":[{\"SetCode\":\"XYZ\","
                   "\"Count\":3}]},\"DeckSummariesV2\":[" + ids(rng, 200) + "]}\n";
            break;
          default:
            log += head(rng, "EventGetCoursesV2") + "{\"Courses\":[{\"CourseId\":\"c\","
                   "\"InternalEventName\":\"PremierDraft_XYZ_20250101\",\"CurrentWins\":2,"
                   "\"CardPool\":[" + ids(rng, 45) + "],\"CourseDeck\":{\"MainDeck\":[" +
                   ids(rng, 40) + "]}}]}\n";
        }
      }
    }
  }
  log.resize(size);
  benchmark::DoNotOptimize(drafty);
  return log;
}

const std::string& six_mebibytes() {
  static const std::string text = backlog(6u << 20);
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

void BM_TailFirstPollOfTenMiB(benchmark::State& state) {
  const auto path = std::filesystem::temp_directory_path() / "pellwyn-bench-Player.log";
  std::ofstream(path, std::ios::binary) << backlog(10u << 20);
  std::size_t read = 0;
  for (auto _ : state) {
    LogTail tail(path);
    read = tail.poll().value_or("").size();
    benchmark::DoNotOptimize(read);
  }
  std::filesystem::remove(path);
  if (read != LogTail::START_BYTES) state.SkipWithError("first poll did not read the last 6 MiB");
  state.counters["bytes_read"] = static_cast<double>(read);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * read));
}
BENCHMARK(BM_TailFirstPollOfTenMiB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
