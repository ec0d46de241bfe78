/*
 * Checks how the game's executable is found and launched: a usable path in PELLWYN_ARENA_EXE wins,
 * otherwise the backend's candidate folders are probed in order. The fixture builds small install
 * trees in a temporary folder and lists them in a fake backend, which records what it is asked to
 * launch. The environment variable is shared by the whole process, so it is cleared before and
 * after each fixture test. The last test covers the window lookups, which hand on the backend's
 * answer.
 */
#include "arena/launch.h"

#include <gtest/gtest.h>

#include <QtGlobal>
#include <filesystem>
#include <fstream>

#include "arena/window.h"
#include "support/fake_backend.h"

namespace pellwyn::arena {
namespace {

namespace fs = std::filesystem;

class ArenaLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("pellwyn-launch-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The folder name can recur in a later run, so leftovers of a run that stopped before TearDown
    // must go first.
    fs::remove_all(root_);
    fs::create_directories(root_);
    // A value inherited from the developer's shell would otherwise win over the candidates.
    qunsetenv("PELLWYN_ARENA_EXE");
  }
  void TearDown() override {
    qunsetenv("PELLWYN_ARENA_EXE");
    fs::remove_all(root_);
  }

  fs::path touch(const fs::path& relative) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "MZ";
    return path;
  }
  fs::path dir(const fs::path& relative) {
    fs::create_directories(root_ / relative);
    return root_ / relative;
  }
  static void set_override(const std::string& value) {
    qputenv("PELLWYN_ARENA_EXE", QByteArray::fromStdString(value));
  }

  fs::path root_;
  testing::FakeBackend fake_;
};

TEST_F(ArenaLaunch, NamesTheGameAsItLiesOnDisk) {
  EXPECT_EQ(EXE_NAME, "MTGA.exe");
  EXPECT_EQ(ARENA_TITLES[0], "MTGA");
  EXPECT_EQ(ARENA_TITLES[1], "MTG Arena");
}

TEST_F(ArenaLaunch, OverrideThatNamesNothingUsableIsIgnored) {
  const fs::path installed = touch("Program Files/MTGA/MTGA.exe");
  fake_.candidates = {installed.parent_path()};
  const std::string too_long = (root_ / std::string(5000, 'x')).string();
  // In turn: empty, only whitespace, an absent file, a name longer than common file systems allow,
  // and a path that runs through a regular file. The last two can make a file lookup report an
  // error instead of plain absence, and the search must still go on.
  for (const std::string& value :
       {std::string(""), std::string("   \t "), (root_ / "missing.exe").string(), too_long,
        (installed / "x").string()}) {
    set_override(value);
    EXPECT_FALSE(env_override()) << value.substr(0, 80);
    EXPECT_EQ(find_arena_exe(fake_), installed) << "normal search runs for " << value.substr(0, 80);
  }
}

TEST_F(ArenaLaunch, ExistingOverrideWinsEvenAsADirectory) {
  fake_.candidates = {touch("Program Files/MTGA/MTGA.exe").parent_path()};
  const fs::path custom = touch("Games/Arena/MTGA.exe");
  // The spaces in front and the newline behind must be trimmed for the path to match.
  set_override("  " + custom.string() + "\n");
  EXPECT_EQ(env_override(), custom);
  EXPECT_EQ(find_arena_exe(fake_), custom);
  EXPECT_EQ(arena_install_dir(fake_), custom.parent_path().string());

  // An existing folder is returned as it is, without looking for MTGA.exe inside it.
  set_override(dir("Elsewhere").string());
  EXPECT_EQ(find_arena_exe(fake_), root_ / "Elsewhere");
}

TEST_F(ArenaLaunch, ProbesCandidatesInOrder) {
  const fs::path nested = touch("Epic/MTGA/MTGA.exe");
  const fs::path direct = touch("Steam/MTGA.exe");
  const fs::path plain_file = touch("NotADir");
  dir("Fake/MTGA.exe");  // a folder named like the game is not the game
  dir("Empty");
  // The first five entries must each be passed over without ending the search; Epic then wins
  // although Steam, further on, also holds the game.
  fake_.candidates = {root_ / "Missing", root_ / std::string(5000, 'y'),
                      plain_file,        root_ / "Fake",
                      root_ / "Empty",   root_ / "Epic",
                      root_ / "Steam"};
  EXPECT_EQ(find_arena_exe(fake_), nested) << "nested MTGA/MTGA.exe counts";

  // With the order reversed the other install wins, so position decides and not how deep the file
  // lies.
  fake_.candidates = {root_ / "Steam", root_ / "Epic"};
  EXPECT_EQ(find_arena_exe(fake_), direct) << "first hit wins";
}

TEST_F(ArenaLaunch, NothingFoundMeansNothingLaunched) {
  fake_.candidates = {dir("Empty")};
  EXPECT_FALSE(find_arena_exe(fake_));
  EXPECT_FALSE(is_arena_installed(fake_));
  EXPECT_EQ(arena_install_dir(fake_), "");
  EXPECT_FALSE(launch_arena(fake_));
  EXPECT_TRUE(fake_.launched.empty());
  EXPECT_FALSE(launch_arena()) << "the generic backend has no candidates";
}

TEST_F(ArenaLaunch, LaunchesTheFoundExecutableThroughTheBackend) {
  const fs::path exe = touch("WotC/MTGA.exe");
  fake_.candidates = {exe.parent_path()};
  EXPECT_TRUE(is_arena_installed(fake_));
  EXPECT_TRUE(launch_arena(fake_));
  // Exactly one launch is recorded, with the full path of the executable rather than its folder.
  EXPECT_EQ(fake_.launched, std::vector<fs::path>{exe});
}

TEST(ArenaWindowLookups, PassTheBackendAnswerThrough) {
  testing::FakeBackend fake;
  EXPECT_FALSE(find_arena(fake));
  EXPECT_FALSE(foreground_is_ours(fake));
  // Both lookups are checked before and after the fake's answers change, so a constant result
  // could not pass.
  fake.arena = ArenaWindow{42, 10, 20, 1600, 900, true, "MTGA"};
  fake.ours = true;
  EXPECT_EQ(find_arena(fake), fake.arena);
  EXPECT_TRUE(foreground_is_ours(fake));
  EXPECT_FALSE(find_arena()) << "no game is ever found with the generic backend";
  EXPECT_FALSE(foreground_is_ours());
}

}  // namespace
}  // namespace pellwyn::arena
