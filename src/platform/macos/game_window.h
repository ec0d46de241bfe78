#pragma once
// Which window is the game, where it really is, and whether the player is looking at it. The
// game's window is looked for on every Space and at every window level: in full screen the game
// picks a level of its own, and a game on another Space is running but not in front (reported
// with focused false, so the overlay hides rather than offering to launch a running game).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/arena_window.h"
#include "platform/macos/window_list.h"

namespace pellwyn::platform::macos {

// The owning application names that identify the game.
inline constexpr std::array<std::string_view, 3> ARENA_OWNERS = {"MTGA", "MTG Arena",
                                                                 "Magic: The Gathering Arena"};
// Narrower or lower than this (points), a window is no game window (a splash, a menu-bar item),
// nor an application's ordinary window.
inline constexpr int MIN_GAME_SIDE = 200;

// The owner name, trimmed and lower-cased, is one of ARENA_OWNERS or contains "mtga" or
// "gathering arena".
bool is_arena_owner(std::string_view owner_name);

// The rectangle's centre lies inside one of the displays (left edge in, right edge out), or no
// display is known. A centre rather than an overlap: during a Space switch a window of another
// Space can be reported next to the display, still overlapping it by a few points.
bool centre_on_a_display(const ScreenRect& rect, const std::vector<ScreenRect>& displays);

// The largest game window at least MIN_GAME_SIDE on both sides; a later window of equal area
// wins when it is on screen. nullopt when there is none.
std::optional<WindowInfo> largest_arena_window(const std::vector<WindowInfo>& windows);

// Process ids with an ordinary window (layer 0, at least MIN_GAME_SIDE on both sides) among
// the on-screen windows, sorted, each once.
std::vector<std::int64_t> apps_with_ordinary_window(const std::vector<WindowInfo>& on_screen);

// The game counts as in front when the frontmost application is the game, or has no ordinary
// window on the Space being shown: while a full-screen game is shown, activation can stay with
// an application on another Space.
bool arena_is_in_front(std::int64_t arena_pid, std::int64_t frontmost_pid,
                       const std::vector<WindowInfo>& on_screen);

// find_arena with its memory: the last rectangle of each game window that passed the display
// test, kept for the life of the process. UI thread only.
class GameWindowFinder {
 public:
  explicit GameWindowFinder(WindowServer& server) : server_(server) {}

  std::optional<ArenaWindow> find_arena();
  // The frontmost application is this process.
  bool foreground_is_ours();

  // The game window's rectangle after the display test (and the last good rectangle), whether
  // it is trusted, and focused; the diagnostic report prints the same facts.
  struct Placement {
    ScreenRect rect;
    bool trusted = false;
    bool focused = false;
  };
  Placement place(const WindowInfo& window, const std::vector<WindowInfo>& on_screen,
                  const std::vector<ScreenRect>& displays, std::int64_t frontmost_pid);

 private:
  WindowServer& server_;
  std::map<std::int64_t, ScreenRect> last_good_;
};

}  // namespace pellwyn::platform::macos
