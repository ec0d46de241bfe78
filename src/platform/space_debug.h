#pragma once
// The line the game-window tracker writes to a backend's Space debug log on each tick with the
// game in front, where the environment variable SPACE_DEBUG_VARIABLE is set (macOS keeps such a
// log: windows of a full-screen game's Space come and go for reasons no outside tool shows).
#include <string>
#include <string_view>

#include "platform/arena_window.h"

namespace pellwyn::platform {

inline constexpr std::string_view SPACE_DEBUG_VARIABLE = "PELLWYN_SPACE_DEBUG";

// "tick focused=True rect=(0,25,1800x1144) in_front=False panel_wanted=True panel_visible=True
// stamps_visible=False"; `in_front` is the tracker's value from before this tick.
std::string space_tick_line(const ArenaWindow& arena, bool in_front, bool panel_wanted,
                            bool panel_visible, bool stamps_visible);

}  // namespace pellwyn::platform
