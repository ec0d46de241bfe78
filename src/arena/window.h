#pragma once
// The game's window as the rest of the program sees it, and the two questions asked about it on
// every tracker tick. The backend parameters exist for tests; callers leave them out.
#include <optional>
#include <string_view>

#include "platform/backend.h"

namespace pellwyn::arena {

using platform::ArenaWindow;

// The window titles that identify the game.
inline constexpr std::string_view ARENA_TITLES[] = {"MTGA", "MTG Arena"};

// The backend's answer, unchanged: the game's window, or nullopt when it has no usable one.
// UI thread (also the command-line diagnostics).
std::optional<ArenaWindow> find_arena(platform::Backend& backend = platform::backend());
// True while one of this program's own windows has the focus, so that clicking the panel does
// not count as the player leaving the game. UI thread.
bool foreground_is_ours(platform::Backend& backend = platform::backend());

}  // namespace pellwyn::arena
