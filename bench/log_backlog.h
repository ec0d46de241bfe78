#pragma once
// A realistic Player.log backlog for the log reader's benchmarks: the draft and account entries of
// the log fixtures, woven into what fills most of a long session's log (other loggers, game state
// updates, business events, card collection answers, scene changes).
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace pellwyn::bench {

class Random {
 public:
  std::uint32_t next(std::uint32_t bound) {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state_ >> 33) % bound;
  }

 private:
  std::uint64_t state_ = 42;
};

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The entries of a log, each with its marker.
inline std::vector<std::string> entries_of(std::string_view log) {
  constexpr std::string_view MARKER = "[UnityCrossThreadLogger]";
  std::vector<std::string> out;
  std::size_t at = log.find(MARKER);
  while (at != std::string_view::npos) {
    const std::size_t next = log.find(MARKER, at + MARKER.size());
    out.emplace_back(log.substr(at, next == std::string_view::npos ? log.size() - at : next - at));
    at = next;
  }
  return out;
}

inline std::string quoted(const std::string& json) {
  std::string out;
  for (const char c : json) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

inline std::string head(Random& rng, const char* method) {
  return "[UnityCrossThreadLogger]1/" + std::to_string(1 + rng.next(28)) + "/2025 " +
         std::to_string(1 + rng.next(12)) + ":" + std::to_string(10 + rng.next(50)) + ":" +
         std::to_string(10 + rng.next(50)) + " PM\n<== " + method + "(" +
         std::to_string(rng.next(1000000)) + ")\n";
}

// One stretch of what is not draft-related, in the proportions a session's log shows.
inline void append_noise(Random& rng, std::string& log) {
  switch (rng.next(17)) {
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
      log +=
          "[UnityCrossThreadLogger]1/2/2025 3:04:05 PM: Match to XYZ: GreToClientEvent\n"
          "{ \"transactionId\": \"" +
          std::to_string(rng.next(1 << 30)) +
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
        log += std::string(i ? "," : "") + "\"" + std::to_string(70000 + i) +
               "\":" + std::to_string(1 + rng.next(4));
      log += "}\n";
      break;
    default:
      log += "Matchmaking: GRE connection idle for " + std::to_string(rng.next(60)) +
             " s\n[UnityCrossThreadLogger]Client.SceneChange {\"fromSceneName\":\"Home\","
             "\"toSceneName\":\"Draft\",\"initiator\":\"System\"}\n";
  }
}

// `size` bytes of log: one fixture entry in about twenty stretches, the rest noise. The fixture
// entries are taken in order and start over when used up, so every draft and account message
// shape of the fixtures is there many times.
inline std::string backlog(std::size_t size, const std::vector<std::string>& fixture_logs) {
  std::vector<std::string> draft_entries;
  for (const auto& log : fixture_logs)
    for (auto& entry : entries_of(log)) draft_entries.push_back(std::move(entry));
  Random rng;
  std::string log;
  log.reserve(size + (1 << 16));
  std::size_t next_entry = 0;
  while (log.size() < size) {
    if (!draft_entries.empty() && rng.next(20) == 0) {
      log += draft_entries[next_entry++ % draft_entries.size()];
    } else {
      append_noise(rng, log);
    }
  }
  log.resize(size);
  return log;
}

// Built from every "*.log" of the log fixtures, in name order.
inline std::string backlog_from_fixtures(std::size_t size) {
  std::vector<std::filesystem::path> files;
  for (const auto& item :
       std::filesystem::directory_iterator(std::string(PELLWYN_FIXTURES) + "/logs"))
    if (item.path().extension() == ".log") files.push_back(item.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> logs;
  for (const auto& file : files) logs.push_back(read_text(file.string()));
  return backlog(size, logs);
}

}  // namespace pellwyn::bench
