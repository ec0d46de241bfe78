/*
 * Finds the game's Player.log inside the Wine prefixes of a home folder. Steam's root folders lead
 * to its libraries, and each library to a possible Proton prefix; the given wineprefix, the
 * folders under Games and .wine follow. find_wine_player_log takes the first log in that order, so
 * the order of the add calls is the priority. Folders that are missing or cannot be read count as
 * absent, and one reached by two paths is listed once.
 */
#include "core/wine_prefixes.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace pellwyn::config {

namespace {

// The error_code form makes a missing or forbidden path read as false where the plain call could
// throw.
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Folders reached through symlinks (~/.steam/steam usually points at ~/.local/share/Steam) are
// the same library: compare them by their resolved form.
fs::path identity(const fs::path& p) {
  // canonical needs an existing path; when it fails, the path is only tidied as text and its links
  // stay unresolved.
  std::error_code ec;
  fs::path canonical = fs::canonical(p, ec);
  return ec ? p.lexically_normal() : canonical;
}

// `seen` holds resolved paths and `out` the paths as first spelled, so the same pair must be
// passed for the whole of one list.
void add_unique(std::vector<fs::path>& out, std::vector<fs::path>& seen, const fs::path& p) {
  if (!is_dir(p)) return;
  const fs::path id = identity(p);
  if (std::find(seen.begin(), seen.end(), id) != seen.end()) return;
  seen.push_back(id);
  out.push_back(p);
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A Valve key/value text as tokens: quoted strings (escapes undone) and the braces of blocks.
struct Token {
  bool brace;
  std::string text;
};
// Characters outside quotes other than braces are skipped. A string with no closing quote runs to
// the end of the text.
std::vector<Token> vdf_tokens(std::string_view text) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '{' || c == '}') tokens.push_back({true, std::string(1, c)});
    if (c != '"') {
      ++i;
      continue;
    }
    std::string token;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      // The character after a backslash is taken literally, so an escaped quote does not end the
      // string and a doubled backslash becomes one. A backslash that ends the text is kept.
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      token += text[i];
    }
    ++i;
    tokens.push_back({false, std::move(token)});
  }
  return tokens;
}

// Relative on purpose: appending an absolute path with / would discard the user folder before it.
const fs::path LOG_TAIL =
    fs::path("AppData") / "LocalLow" / "Wizards Of The Coast" / "MTGA" / "Player.log";

}  // namespace

std::vector<fs::path> steam_roots(const fs::path& home) {
  std::vector<fs::path> out, seen;
  add_unique(out, seen, home / ".steam" / "steam");
  add_unique(out, seen, home / ".local" / "share" / "Steam");
  add_unique(out, seen,
             home / ".var" / "app" / "com.valvesoftware.Steam" / ".local" / "share" / "Steam");
  return out;
}

std::vector<fs::path> library_folders(std::string_view vdf) {
  const auto tokens = vdf_tokens(vdf);
  std::vector<fs::path> out;
  // A key is followed by its value or by the block it names; only key/value pairs are read.
  for (size_t i = 0; i < tokens.size(); ++i) {
    // A block's name is skipped alone and its contents are still scanned, so pairs are found at
    // any depth. In "libraryfolders" { "0" { "path" "/mnt/games" } } the two names are passed over
    // and /mnt/games is added.
    if (tokens[i].brace || i + 1 >= tokens.size() || tokens[i + 1].brace) continue;
    std::string key = tokens[i].text;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    // Steps past the value as well, so that a value which happens to be "path" is not taken for a
    // key.
    const std::string& value = tokens[++i].text;
    if (key == "path" && !value.empty()) out.emplace_back(value);
  }
  return out;
}

std::vector<fs::path> steam_libraries(const fs::path& home) {
  std::vector<fs::path> out, seen;
  for (const fs::path& root : steam_roots(home)) {
    // The root goes in before its list is read, so it counts as a library even when the file is
    // missing and read_text returns nothing.
    add_unique(out, seen, root);
    const std::string vdf = read_text(root / "steamapps" / "libraryfolders.vdf");
    for (const fs::path& lib : library_folders(vdf)) add_unique(out, seen, lib);
  }
  return out;
}

std::vector<WinePrefix> arena_wine_prefixes(const fs::path& home, const std::string& wineprefix) {
  std::vector<WinePrefix> out;
  std::vector<fs::path> seen;
  auto add = [&](const fs::path& p, PrefixKind kind, const fs::path& library = {}) {
    // A folder counts as a prefix only if it holds drive_c, which passes over other folders under
    // Games. The first kind added wins: a wineprefix naming ~/.wine is listed as WinePrefixEnv,
    // and the later HomeWine entry is dropped.
    if (!is_dir(p / "drive_c")) return;
    const fs::path id = identity(p);
    if (std::find(seen.begin(), seen.end(), id) != seen.end()) return;
    seen.push_back(id);
    out.push_back({p, kind, library});
  };
  for (const fs::path& lib : steam_libraries(home))
    add(lib / "steamapps" / "compatdata" / std::string(ARENA_STEAM_APP_ID) / "pfx",
        PrefixKind::Proton, lib);
  if (!wineprefix.empty()) add(fs::path(wineprefix), PrefixKind::WinePrefixEnv);
  // Lutris installs each game into its own prefix under ~/Games/<game>; the name order keeps the
  // search the same from one run to the next.
  std::vector<fs::path> lutris;
  std::error_code ec;
  // Without a Games folder ec is set and the loop does not run; an error midway ends the listing
  // but keeps what was gathered.
  for (fs::directory_iterator it(home / "Games", ec), end; !ec && it != end; it.increment(ec))
    lutris.push_back(it->path());
  std::sort(lutris.begin(), lutris.end());
  for (const fs::path& game : lutris) add(game, PrefixKind::Lutris);
  add(home / ".wine", PrefixKind::HomeWine);
  return out;
}

fs::path player_log_in(const WinePrefix& prefix, const std::string& login) {
  const fs::path users = prefix.path / "drive_c" / "users";
  std::vector<std::string> names;
  // The likeliest user folder is tried first: steamuser in a Proton prefix, the login name in the
  // others.
  if (prefix.kind == PrefixKind::Proton) names.push_back("steamuser");
  if (!login.empty()) names.push_back(login);
  if (prefix.kind != PrefixKind::Proton) names.push_back("steamuser");
  for (const std::string& name : names)
    if (is_file(users / name / LOG_TAIL)) return users / name / LOG_TAIL;
  // A prefix made under another login name still holds the game's log under that name.
  std::vector<fs::path> others;
  std::error_code ec;
  for (fs::directory_iterator it(users, ec), end; !ec && it != end; it.increment(ec))
    others.push_back(it->path());
  // Directory order is unspecified; sorting makes the choice repeatable when several users have a
  // log.
  std::sort(others.begin(), others.end());
  for (const fs::path& user : others)
    if (is_file(user / LOG_TAIL)) return user / LOG_TAIL;
  return {};
}

fs::path find_wine_player_log(const fs::path& home, const std::string& wineprefix,
                              const std::string& login) {
  // A prefix without a log yields an empty path and the search moves on, so an unused prefix does
  // not hide a later one.
  for (const WinePrefix& prefix : arena_wine_prefixes(home, wineprefix))
    if (fs::path log = player_log_in(prefix, login); !log.empty()) return log;
  return {};
}

}  // namespace pellwyn::config
