#pragma once
// The facts the diagnostic report needs when the overlay does not appear, gathered without Qt or
// a display so that the report can be made from a terminal.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/macos/game_window.h"
#include "platform/macos/permission.h"

namespace pellwyn::platform::macos {

struct DiagnosticFacts {
  std::optional<std::filesystem::path> bundle;
  std::string macos_version;  // empty when unknown
  bool capture_usable = false;
  std::string unavailable_reason;
};

// Key/value lines in the report's order. A group whose system call fails reports its error in
// place of its lines.
std::vector<std::pair<std::string, std::string>> diagnostic_lines(const DiagnosticFacts& facts,
                                                                  WindowServer& server,
                                                                  PermissionCalls& permission,
                                                                  GameWindowFinder& finder);

}  // namespace pellwyn::platform::macos
