/*
 * Lists the folders where the game may sit and turns a found executable into the command that
 * starts it. Both jobs go through the same Steam libraries, so a game under a library's steamapps
 * is handed back to Steam. Anything else is judged by its Wine prefix, worked out from the path's
 * text alone.
 */
#include "platform/x11/game_install.h"

#include "core/wine_prefixes.h"

namespace pellwyn::platform::x11 {

namespace {

// Compares text, without resolving symlinks. Against /a/steamapps, /a/steamapps/common/x gives
// common/x and passes, while /a/steamapps2/x gives ../steamapps2/x and fails, which a plain string
// prefix test would let through.
bool inside(const fs::path& path, const fs::path& folder) {
  const fs::path rel = path.lexically_normal().lexically_relative(folder.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

// The prefix holding `exe`: the folder above its drive_c; empty outside any prefix.
fs::path prefix_of(const fs::path& exe) {
  for (fs::path p = exe.parent_path(); p.has_relative_path(); p = p.parent_path())
    if (p.filename() == "drive_c") return p.parent_path();
  return {};
}

}  // namespace

std::vector<fs::path> arena_install_candidates(const fs::path& home,
                                               const std::string& wineprefix) {
  std::vector<fs::path> out;
  for (const fs::path& library : config::steam_libraries(home))
    out.push_back(library / "steamapps" / "common" / "MTGA");
  for (const config::WinePrefix& prefix : config::arena_wine_prefixes(home, wineprefix)) {
    if (prefix.kind == config::PrefixKind::Proton) continue;
    for (const char* program_files : {"Program Files", "Program Files (x86)"})
      out.push_back(prefix.path / "drive_c" / program_files / "Wizards of the Coast" / "MTGA");
  }
  return out;
}

std::optional<LaunchCommand> launch_command(
    const fs::path& exe, const fs::path& home,
    const std::function<bool(std::string_view)>& have_program) {
  const std::string steam_url = "steam://rungameid/" + std::string(config::ARENA_STEAM_APP_ID);
  for (const fs::path& library : config::steam_libraries(home)) {
    if (!inside(exe, library / "steamapps")) continue;
    if (have_program("xdg-open")) return LaunchCommand{"xdg-open", {steam_url}, {}, {}};
    if (have_program("steam")) return LaunchCommand{"steam", {steam_url}, {}, {}};
    // A game in a Steam library never falls through to Lutris or Wine below.
    return std::nullopt;
  }
  // For ~/Games/mtga/drive_c/game.exe the prefix is ~/Games/mtga, so Lutris is asked for mtga.
  const fs::path prefix = prefix_of(exe);
  if (!prefix.empty() && prefix.parent_path() == home / "Games" && have_program("lutris"))
    return LaunchCommand{"lutris", {"lutris:rungame/" + prefix.filename().string()}, {}, {}};
  if (have_program("wine")) return LaunchCommand{"wine", {exe.string()}, prefix, exe.parent_path()};
  return std::nullopt;
}

}  // namespace pellwyn::platform::x11
