/*
 * Recognises the game's window by title first and by window class second. The search takes the
 * first visible match, so the caller's topmost-first order decides between several.
 */
#include "platform/x11/arena_match.h"

#include <QString>

namespace pellwyn::platform::x11 {

namespace {

bool is_game_exe(const std::string& name) {
  // Lower-cased first, so "MTGA.exe" and "mtga.exe" both match.
  return QString::fromStdString(name).toLower() == u"mtga.exe";
}

}  // namespace

bool is_arena_window(const ClientWindow& window) {
  const std::string& title = window.title;
  if (title == "MTGA" || title == "MTG Arena" || title.starts_with("MTG Arena")) return true;
  return !title.empty() && (is_game_exe(window.wm_instance) || is_game_exe(window.wm_class));
}

std::optional<std::size_t> first_arena(const std::vector<ClientWindow>& topmost_first) {
  for (std::size_t i = 0; i < topmost_first.size(); ++i)
    if (topmost_first[i].visible && is_arena_window(topmost_first[i])) return i;
  return std::nullopt;
}

}  // namespace pellwyn::platform::x11
