#pragma once
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arena/log_parser.h"

namespace pellwyn::arena::testing {

inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(PELLWYN_FIXTURES) + "/logs/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One line per event, kind and payload, so whole event streams compare as text.
inline std::string lines(const std::vector<DraftEvent>& events) {
  std::string out;
  for (const auto& e : events) out += e.kind + " " + e.payload.dump() + "\n";
  return out;
}

inline void append(std::vector<DraftEvent>& to, std::vector<DraftEvent> more) {
  for (auto& e : more) to.push_back(std::move(e));
}

// Feeds `pieces` in order, then flushes.
inline std::vector<DraftEvent> feed_all(const std::vector<std::string>& pieces) {
  LogParser parser;
  std::vector<DraftEvent> events;
  for (const auto& piece : pieces) append(events, parser.feed(piece));
  append(events, parser.flush());
  return events;
}

}  // namespace pellwyn::arena::testing
