#pragma once
// Which top-level window is the game, and where its client area lies on screen. Plain Win32,
// no Qt: the backend's adapter turns the result into an ArenaWindow.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellwyn::windows {

// Narrower or lower than this, a client area is no game window (a launcher, a splash).
inline constexpr int MIN_GAME_SIDE = 200;

struct GameWindow {
  HWND hwnd = nullptr;
  int left = 0, top = 0, width = 0, height = 0;  // the client area in screen coordinates
  bool focused = false;                          // it is the foreground window
  std::string title;                             // UTF-8
};

// The title is "MTGA" or "MTG Arena" or begins with "MTG Arena"; failing that, the executable
// (file name, any case) is the game's and the title is not empty.
bool is_arena_window(const std::string& title, const std::string& exe_name);

// A window's title as UTF-8; empty when it has none.
std::string window_title(HWND hwnd);
// The file name of the executable that owns the window ("MTGA.exe"); empty when unknown.
std::string window_exe_name(HWND hwnd);
// The visible top-level windows in the system's order, topmost first. `ok` (when given) is
// false when the system refused the walk.
std::vector<HWND> visible_top_level_windows(bool* ok = nullptr);

// The first visible match in window order, with its client area. Nothing when there is no
// match, when its client area cannot be read, or when it is smaller than MIN_GAME_SIDE on
// either side: the first match decides, a later and larger one is not looked at.
std::optional<GameWindow> find_arena();

// True when the foreground window belongs to this process.
bool foreground_is_ours();

// The lines of the diagnostic report: visible windows, those that look like the game, the
// foreground window's title; or only {"windows", "unavailable (reason)"} when the walk fails.
std::vector<std::pair<std::string, std::string>> window_diagnostics();

}  // namespace pellwyn::windows
