#pragma once
// Which X window is the game: the same rule the program uses everywhere, with the window's class
// standing in for the executable's name (Wine and Proton name a window's class after the
// executable that made it). No X calls here, so the rule is tested without a display.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellwyn::platform::x11 {

// A top-level client window as the search sees it.
struct ClientWindow {
  std::uint32_t id = 0;
  std::string title;  // _NET_WM_NAME when set, else WM_NAME
  std::string wm_instance, wm_class;
  bool visible = false;  // mapped and not minimised
};

// Narrower or lower than this, a client area is no game window (a launcher, a splash).
inline constexpr int MIN_GAME_SIDE = 200;

// The title is "MTGA" or "MTG Arena" or begins with "MTG Arena"; failing that, the class is
// the game's executable and the title is not empty.
bool is_arena_window(const ClientWindow& window);

// The index of the first visible match in `topmost_first`; nullopt when there is none.
std::optional<std::size_t> first_arena(const std::vector<ClientWindow>& topmost_first);

}  // namespace pellwyn::platform::x11
