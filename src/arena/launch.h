#pragma once
// Finding the installed game and starting it. Nothing here throws; a game that cannot be found
// gives nullopt, false or an empty text. UI thread; nothing is cached here, every call searches
// the backend's candidates again (see Backend::arena_app_candidates for how long that takes).
// The backend parameters exist for tests; callers leave them out.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/backend.h"

namespace pellwyn::arena {

// The game's executable as it lies on disk: "MTGA.app" on macOS, "MTGA.exe" everywhere else.
extern const std::string_view EXE_NAME;
// The environment variable naming the game's executable for installations the search misses.
inline constexpr std::string_view ARENA_EXE_ENV = "PELLWYN_ARENA_EXE";

// The existing path named by PELLWYN_ARENA_EXE (white space stripped); nullopt when unset,
// blank, missing or unreadable.
std::optional<std::filesystem::path> env_override();
// The override if set, else the first install candidate of the backend holding the game.
std::optional<std::filesystem::path> find_arena_exe(
    platform::Backend& backend = platform::backend());
// Starts the game; true if something was launched.
bool launch_arena(platform::Backend& backend = platform::backend());
bool is_arena_installed(platform::Backend& backend = platform::backend());
// The folder holding the found executable, or "" when the game is not found.
std::string arena_install_dir(platform::Backend& backend = platform::backend());

}  // namespace pellwyn::arena
