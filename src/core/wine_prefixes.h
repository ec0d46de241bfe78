#pragma once
// Where the game lives when it runs under Wine: Steam's Proton prefix of the game's app in every
// Steam library, the prefix named by $WINEPREFIX, each Lutris game folder, and ~/.wine. The
// default log path and the Linux launcher both search these places, in this order, so the
// program looks for the game where it looks for its log. Plain filesystem work, no Qt.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pellwyn::config {

namespace fs = std::filesystem;

// The game's app id on Steam.
inline constexpr std::string_view ARENA_STEAM_APP_ID = "2141910";

enum class PrefixKind { Proton, WinePrefixEnv, Lutris, HomeWine };

struct WinePrefix {
  fs::path path;  // the folder that holds drive_c
  PrefixKind kind;
  fs::path steam_library;  // the Steam library holding a Proton prefix; empty otherwise
};

// Steam's roots under `home` (~/.steam/steam, ~/.local/share/Steam and Flatpak's), each once.
std::vector<fs::path> steam_roots(const fs::path& home);
// Every Steam library those roots know: each root itself and every "path" its
// steamapps/libraryfolders.vdf lists; existing folders only, each once, in that order.
std::vector<fs::path> steam_libraries(const fs::path& home);
// The "path" values of a libraryfolders.vdf text, in file order.
std::vector<fs::path> library_folders(std::string_view vdf);

// Every prefix that may hold the game, most likely first (existing folders only). `wineprefix`
// is the value of $WINEPREFIX (empty when unset).
std::vector<WinePrefix> arena_wine_prefixes(const fs::path& home, const std::string& wineprefix);

// The game's Player.log inside `prefix` for the first of `users` that has one (Proton's user is
// "steamuser"; under Wine it is the login name), then for any other user of the prefix; empty
// when none exists.
fs::path player_log_in(const WinePrefix& prefix, const std::string& login);

// The first existing Player.log over arena_wine_prefixes; empty when there is none.
fs::path find_wine_player_log(const fs::path& home, const std::string& wineprefix,
                              const std::string& login);

}  // namespace pellwyn::config
