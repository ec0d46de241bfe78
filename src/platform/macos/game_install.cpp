/*
 * Lists paths where the game may be, builds the argument lists that open a bundle, and finds the
 * bundle around an executable by walking up its folders.
 */
#include "platform/macos/game_install.h"

#include <sstream>
#include <system_error>

namespace pellwyn::platform::macos {

namespace fs = std::filesystem;

std::vector<fs::path> arena_app_candidates(const fs::path& home,
                                           const std::optional<std::string>& mdfind_output) {
  // The paths are not checked for existence, and a path that Spotlight also prints appears twice.
  std::vector<fs::path> candidates{"/Applications/MTGA.app", home / "Applications/MTGA.app",
                                   "/Users/Shared/Epic Games/MagicTheGathering/MTGA.app",
                                   "/Applications/MTG Arena.app"};
  if (mdfind_output) {
    std::istringstream lines(*mdfind_output);
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) candidates.emplace_back(line);
    }
  }
  return candidates;
}

std::vector<std::string> launch_command(const fs::path& bundle) {
  return {"/usr/bin/open", "-a", bundle.string()};
}

std::vector<std::string> relaunch_command(const fs::path& bundle) {
  // The path goes in as $0, never into the script's text, so no name can break the quoting.
  return {"/bin/sh", "-c", "sleep 1; exec /usr/bin/open -n \"$0\"", bundle.string()};
}

std::optional<fs::path> bundle_of(const fs::path& executable) {
  std::error_code ec;
  // From X.app/Contents/MacOS/x the walk tries MacOS, then Contents, then returns X.app.
  for (fs::path dir = executable.parent_path(); !dir.empty(); dir = dir.parent_path()) {
    const std::string name = dir.filename().string();
    // The size test refuses a folder named just ".app"; with ec, a folder that cannot be examined
    // counts as no match instead of throwing.
    if (name.size() > 4 && name.ends_with(".app") && fs::is_directory(dir / "Contents/MacOS", ec))
      return dir;
    // The root is its own parent, so without this the loop would not end.
    if (dir == dir.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace pellwyn::platform::macos
