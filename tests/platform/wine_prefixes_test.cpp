// Where the game and its log are looked for under Proton, Lutris and Wine, over a temporary home.
#include "core/wine_prefixes.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

#include "core/config.h"

namespace pellwyn::config {
namespace {

// Must stay relative: joining a path with an absolute right-hand side discards everything on the
// left, and the log would no longer lie under the temporary home.
const fs::path LOG =
    fs::path("AppData") / "LocalLow" / "Wizards Of The Coast" / "MTGA" / "Player.log";

// The folders come first because ofstream does not create them, and its failure to open would pass
// silently. With no text the file still exists, but empty.
void touch(const fs::path& file, const std::string& text = "") {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// `library` is the folder that holds steamapps. The user folder inside Proton's prefix is
// steamuser whatever the login name, unlike the Wine layouts below, which use "ada" or "bob".
fs::path proton_log(const fs::path& library) {
  return library / "steamapps" / "compatdata" / "2141910" / "pfx" / "drive_c" / "users" /
         "steamuser" / LOG;
}

// `build` is a plain function pointer, so the lambdas in the table cannot capture anything; they
// get both paths as arguments. An empty returned path means that the search must find nothing.
struct Layout {
  const char* name;
  // Builds the layout under `home` (with `wineprefix` for $WINEPREFIX) and returns the log the
  // search must find.
  fs::path (*build)(const fs::path& home, const fs::path& wineprefix);
};

class LogSearch : public ::testing::TestWithParam<Layout> {};

TEST_P(LogSearch, FindsTheLogOfEachLayout) {
  QTemporaryDir dir;
  const fs::path home = dir.path().toStdString();
  // Only named here, not created. A layout that leaves it alone therefore also checks that a
  // $WINEPREFIX pointing at a folder that does not exist does not disturb the search.
  const fs::path wineprefix = home / "prefixes" / "mtga";
  const fs::path expected = GetParam().build(home, wineprefix);
  EXPECT_EQ(find_wine_player_log(home, wineprefix.string(), "ada"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Homes, LogSearch,
    ::testing::Values(
        Layout{"Nothing", [](const fs::path&, const fs::path&) { return fs::path(); }},
        Layout{"ProtonInDefaultLibrary",
               [](const fs::path& home, const fs::path&) {
                 touch(proton_log(home / ".local" / "share" / "Steam"));
                 return proton_log(home / ".local" / "share" / "Steam");
               }},
        Layout{"ProtonInASecondLibraryListedByTheVdf",
               [](const fs::path& home, const fs::path&) {
                 const fs::path root = home / ".steam" / "steam";
                 const fs::path games = home / "disk2" / "SteamLibrary";
                 // The file lists the root itself as "0" and the second library as "1". The log is
                 // put only in the second, which lies outside the usual Steam folders, so the
                 // search has to read this file to get there.
                 touch(root / "steamapps" / "libraryfolders.vdf",
                       "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + root.string() +
                           "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + games.string() +
                           "\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"2141910\"\t\t\"1\"\n\t\t}\n\t}\n}\n");
                 touch(proton_log(games));
                 return proton_log(games);
               }},
        Layout{"ProtonUnderFlatpakSteam",
               [](const fs::path& home, const fs::path&) {
                 const fs::path root = home / ".var" / "app" / "com.valvesoftware.Steam" /
                                       ".local" / "share" / "Steam";
                 touch(proton_log(root));
                 return proton_log(root);
               }},
        Layout{"WinePrefixOfTheEnvironment",
               [](const fs::path& home, const fs::path& prefix) {
                 // A second log in ~/.wine makes this a test of order: with both present, the
                 // prefix from the environment must win.
                 touch(home / ".wine" / "drive_c" / "users" / "ada" / LOG);
                 touch(prefix / "drive_c" / "users" / "ada" / LOG);
                 return prefix / "drive_c" / "users" / "ada" / LOG;
               }},
        Layout{"LutrisGameFolder",
               [](const fs::path& home, const fs::path&) {
                 const fs::path game = home / "Games" / "magic-the-gathering-arena";
                 // As above, the log in ~/.wine is the one that must lose, here to the game's
                 // folder under Games.
                 touch(home / ".wine" / "drive_c" / "users" / "ada" / LOG);
                 touch(game / "drive_c" / "users" / "ada" / LOG);
                 return game / "drive_c" / "users" / "ada" / LOG;
               }},
        Layout{"HomeWineUnderAnotherLoginName",
               [](const fs::path& home, const fs::path&) {
                 // The search is given the login name "ada", which has no folder here. It has to
                 // look through the other user folders, pass over Public, which holds no log, and
                 // reach bob's.
                 fs::create_directories(home / ".wine" / "drive_c" / "users" / "Public");
                 touch(home / ".wine" / "drive_c" / "users" / "bob" / LOG);
                 return home / ".wine" / "drive_c" / "users" / "bob" / LOG;
               }},
        Layout{"ProtonWinsOverWine",
               [](const fs::path& home, const fs::path& prefix) {
                 // Even a prefix named by the environment, with a log under the right login name,
                 // gives way to Proton's log.
                 touch(prefix / "drive_c" / "users" / "ada" / LOG);
                 touch(proton_log(home / ".local" / "share" / "Steam"));
                 return proton_log(home / ".local" / "share" / "Steam");
               }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogSearch, SymlinkedSteamRootIsSearchedOnce) {
  QTemporaryDir dir;
  const fs::path home = dir.path().toStdString();
  fs::create_directories(home / ".local" / "share" / "Steam");
  fs::create_directories(home / ".steam");
  fs::create_directory_symlink(home / ".local" / "share" / "Steam", home / ".steam" / "steam");
  // Both names lead to one folder, so one entry is expected, and it keeps the spelling of the link
  // instead of the resolved target.
  EXPECT_EQ(steam_libraries(home), std::vector<fs::path>{home / ".steam" / "steam"});
}

TEST(LogSearch, DefaultLogPathPrefersAPrefixAndElseKeepsTheNativePath) {
  QTemporaryDir dir;
  const fs::path home = dir.path().toStdString();
  // A WINEPREFIX set on the machine running the tests could otherwise lead the search out of the
  // temporary home.
  unsetenv("WINEPREFIX");
  const fs::path native =
      home / ".config" / "unity3d" / "Wizards Of The Coast" / "MTGA" / "Player.log";
  // No log exists yet, so the native path is returned without the file having to be there. Once
  // the Proton log is created, the same call must give that one instead.
  EXPECT_EQ(default_log_path("linux", home), native);
  touch(proton_log(home / ".local" / "share" / "Steam"));
  EXPECT_EQ(default_log_path("linux", home), proton_log(home / ".local" / "share" / "Steam"));
}

TEST(LibraryFolders, ReadsPathsWithEscapesAndIgnoresOtherKeys) {
  const std::string vdf =
      "\"libraryfolders\" { \"contentstatsid\" \"123\" \"0\" { \"path\" \"/home/a/.steam\" "
      "\"label\" \"path\" } \"1\" { \"PATH\" \"/mnt/games \\\"x\\\"\" } \"2\" { \"path\" \"\" } }";
  // Two of the three entries survive. "contentstatsid" has a plain value instead of a block, and
  // the "path" after "label" is a value, not a key. "PATH" matches in spite of its case and its \"
  // becomes a plain quote, while the empty path of "2" is dropped.
  EXPECT_EQ(library_folders(vdf), (std::vector<fs::path>{"/home/a/.steam", "/mnt/games \"x\""}));
}

}  // namespace
}  // namespace pellwyn::config
