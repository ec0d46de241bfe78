#pragma once
// Where the game is installed on Linux and how to start it: through Steam when Steam has it (the
// desktop's URL opener hands steam:// addresses to Steam), else through Lutris for a game Lutris
// installed, else with Wine in the game's prefix. Filesystem work only; tests give a home folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellwyn::platform::x11 {

namespace fs = std::filesystem;

// Folders that may hold the game's executable, most likely first: the game's folder in every
// Steam library, then "Wizards of the Coast/MTGA" under the Program Files folders of each Wine
// prefix (core/wine_prefixes.h) other than Proton's.
std::vector<fs::path> arena_install_candidates(const fs::path& home, const std::string& wineprefix);

struct LaunchCommand {
  std::string program;
  std::vector<std::string> arguments;
  fs::path wineprefix;  // set in the environment when not empty
  fs::path working_dir;
  bool operator==(const LaunchCommand&) const = default;
};

// How to start the game found at `exe`; nullopt when no program that could start it is
// installed. `have_program` answers whether a program of that name is on the PATH.
std::optional<LaunchCommand> launch_command(
    const fs::path& exe, const fs::path& home,
    const std::function<bool(std::string_view)>& have_program);

}  // namespace pellwyn::platform::x11
