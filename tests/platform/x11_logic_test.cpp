// The X backend's decisions that need no X server: which window is the game, how a found game is
// started, how frames are converted and judged.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <set>

#include "platform/x11/arena_match.h"
#include "platform/x11/frame_reader.h"
#include "platform/x11/game_install.h"

namespace pellwyn::platform::x11 {
namespace {

ClientWindow window(std::uint32_t id, std::string title, std::string klass = "other",
                    bool visible = true) {
  // `klass` fills both class fields, so it is copied twice; moving it into one could leave the
  // other empty. The default "other" matches no rule, which leaves the title to decide.
  return {id, std::move(title), klass, klass, visible};
}

struct PickCase {
  const char* name;
  std::vector<ClientWindow> topmost_first;
  // An index into topmost_first, not a window id: in ExactTitles the window with id 2 is picked as
  // 1. Empty when no window matches.
  std::optional<std::size_t> picked;
};

class ArenaPick : public ::testing::TestWithParam<PickCase> {};

TEST_P(ArenaPick, TakesTheFirstVisibleMatch) {
  EXPECT_EQ(first_arena(GetParam().topmost_first), GetParam().picked);
}

// A title counts when it is the game's name or begins with it, not when the name comes later, as
// in "About MTGA". The executable's class counts in any case of letters, but only with a title
// that is not empty. A hidden window is passed over even when both its title and its class match.
INSTANTIATE_TEST_SUITE_P(
    Windows, ArenaPick,
    ::testing::Values(
        PickCase{"ExactTitles", {window(1, "Terminal"), window(2, "MTGA")}, 1},
        PickCase{"TopmostOfTwoTitles", {window(1, "MTG Arena"), window(2, "MTGA")}, 0},
        PickCase{"TitleBeginningWithTheName", {window(1, "MTG Arena - Draft")}, 0},
        PickCase{"TitleOnlyContainingTheName", {window(1, "About MTGA")}, std::nullopt},
        PickCase{"ExecutableClassAnyCase", {window(1, "Magic", "MTGA.EXE")}, 0},
        PickCase{"ExecutableClassWithoutTitle", {window(1, "", "mtga.exe")}, std::nullopt},
        PickCase{"HiddenMatchSkipped",
                 {window(1, "MTGA", "mtga.exe", false), window(2, "MTG Arena")},
                 1}),
    [](const auto& info) { return std::string(info.param.name); });

void touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "";
}

struct LaunchCase {
  const char* name;
  const char* exe;  // relative to home
  // Stands in for the programs found on the machine, so the choice does not depend on what is
  // really installed there.
  std::set<std::string> installed;
  std::optional<std::string> program;
  std::vector<std::string> arguments;  // "{exe}" stands for the executable's path
  const char* wineprefix;              // relative to home; "" for none
};

class GameLaunch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(GameLaunch, ChoosesSteamThenLutrisThenWine) {
  QTemporaryDir dir;
  const fs::path home = dir.path().toStdString();
  // Created for the Lutris and Wine cases too: a Steam folder in the home must not be enough to
  // choose Steam, since the place of the executable decides.
  fs::create_directories(home / ".local" / "share" / "Steam");
  const fs::path exe = home / GetParam().exe;
  touch(exe);
  const auto command = launch_command(exe, home, [&](std::string_view program) {
    return GetParam().installed.count(std::string(program)) > 0;
  });
  // Checked before either optional is read. A mismatch ends the test here, and when both are empty
  // there is nothing more to compare.
  ASSERT_EQ(command.has_value(), GetParam().program.has_value());
  if (!command) return;
  EXPECT_EQ(command->program, *GetParam().program);
  std::vector<std::string> arguments;
  // The temporary home is known only at run time, so the table carries a marker that is replaced
  // here by the real path.
  for (const std::string& a : GetParam().arguments)
    arguments.push_back(a == "{exe}" ? exe.string() : a);
  EXPECT_EQ(command->arguments, arguments);
  const std::string prefix = GetParam().wineprefix;
  // An empty prefix needs its own branch, because home / "" is the home folder with a trailing
  // separator and not an empty path.
  EXPECT_EQ(command->wineprefix, prefix.empty() ? fs::path() : home / prefix);
}

const char* STEAM_EXE = ".local/share/Steam/steamapps/common/MTGA/MTGA.exe";
const char* LUTRIS_EXE = "Games/mtga/drive_c/Program Files/Wizards of the Coast/MTGA/MTGA.exe";
const char* WINE_EXE = ".wine/drive_c/Program Files/Wizards of the Coast/MTGA/MTGA.exe";

// The folder above drive_c gives both Lutris answers: for Games/mtga its name becomes
// lutris:rungame/mtga, and without Lutris the folder itself becomes the Wine prefix. An executable
// in .wine goes to wine even with lutris installed, and one in a Steam library gets no command
// when only wine is there.
INSTANTIATE_TEST_SUITE_P(
    Installs, GameLaunch,
    ::testing::Values(
        LaunchCase{"SteamThroughTheUrlOpener",
                   STEAM_EXE,
                   {"xdg-open", "steam", "wine"},
                   "xdg-open",
                   {"steam://rungameid/2141910"},
                   ""},
        LaunchCase{"SteamItselfWithoutAnOpener",
                   STEAM_EXE,
                   {"steam"},
                   "steam",
                   {"steam://rungameid/2141910"},
                   ""},
        LaunchCase{"SteamGameNeverThroughWine", STEAM_EXE, {"wine"}, std::nullopt, {}, ""},
        LaunchCase{
            "LutrisGame", LUTRIS_EXE, {"lutris", "wine"}, "lutris", {"lutris:rungame/mtga"}, ""},
        LaunchCase{
            "LutrisFolderWithoutLutris", LUTRIS_EXE, {"wine"}, "wine", {"{exe}"}, "Games/mtga"},
        LaunchCase{"WinePrefix", WINE_EXE, {"wine", "lutris"}, "wine", {"{exe}"}, ".wine"},
        LaunchCase{"NothingToStartIt", WINE_EXE, {}, std::nullopt, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GameInstall, CandidatesListSteamLibrariesBeforeWinePrefixes) {
  QTemporaryDir dir;
  const fs::path home = dir.path().toStdString();
  fs::create_directories(home / ".local" / "share" / "Steam");
  fs::create_directories(home / ".wine" / "drive_c");
  // Proton's prefix holds no game: Steam installs it in the library.
  fs::create_directories(home / ".local/share/Steam/steamapps/compatdata/2141910/pfx/drive_c");
  const fs::path mtga = fs::path("Wizards of the Coast") / "MTGA";
  // None of the expected game folders was created, so the candidates are places to look, not
  // installs already found. Their order matters as well, since the vectors are compared element by
  // element.
  EXPECT_EQ(arena_install_candidates(home, ""),
            (std::vector<fs::path>{home / ".local/share/Steam/steamapps/common/MTGA",
                                   home / ".wine/drive_c/Program Files" / mtga,
                                   home / ".wine/drive_c/Program Files (x86)" / mtga}));
}

TEST(FrameConversion, SwapsToRgbAndMeasuresFlatness) {
  // Two pixels: blue-green-red-x order in, red-green-blue out.
  const std::uint8_t two[] = {1, 2, 3, 0, 250, 251, 252, 0};
  // The last argument is the length of a row in bytes: 2 pixels of 4 bytes give 8, with no
  // padding.
  const ConvertedFrame pair = convert_bgrx(two, 2, 1, 8);
  EXPECT_EQ(pair.image.pixel(0, 0), qRgb(3, 2, 1));
  EXPECT_EQ(pair.image.pixel(1, 0), qRgb(252, 251, 250));
  // The greys are about 2 and 251, so the deviation is near 125, far from flat.
  EXPECT_GT(pair.grey_stddev, FLAT_FRAME_STDDEV);
  // A black frame with one grey pixel, and rows with padding past their width, is still flat.
  const int stride = 16 * 4 + 8;
  // Each row has 64 bytes of pixels and 8 of padding, 72 in all. The padding is set to 255 so that
  // reading it as pixels would raise the deviation well above that of the picture.
  std::vector<std::uint8_t> black(16 * stride, 0);
  for (int y = 0; y < 16; ++y)
    for (int pad = 64; pad < stride; ++pad) black[y * stride + pad] = 255;
  // One pixel of grey 20 among 256 black ones gives a mean of about 0.08 and a deviation of about
  // 1.25, which must still lie below the limit.
  black[0] = black[1] = black[2] = 20;
  EXPECT_LT(convert_bgrx(black.data(), 16, 16, stride).grey_stddev, FLAT_FRAME_STDDEV);
}

}  // namespace
}  // namespace pellwyn::platform::x11
