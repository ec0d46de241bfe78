/*
 * Runs the bundle replacement against a real folder tree in a temporary directory, with overrides
 * that script the archive, process id and failures. The failure helper turns the outcome into
 * text, and expect_untouched then checks that a failed update left the old bundle alone and no
 * debris. Separate tests cover the search for the game's app, the lookup of the enclosing bundle,
 * and the process helpers. Those last ones start real shell commands, so they depend on /bin/sh.
 */
#include "platform/macos/bundle_update.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/macos/game_install.h"
#include "platform/macos/processes.h"
#include "support/temp_data_dir.h"

namespace pellwyn::platform::macos {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, so the file is flushed and closed by the end of the statement and can
// be read at once.
void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}
// A missing file reads as an empty string, so a lost bundle fails the comparison with "old"
// instead of throwing.
std::string read(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A real folder tree: /Applications/Pellwyn.app running, the "archive" a folder that unpacking
// copies. Only unpacking, the process id and starting processes are played.
struct FakeUpdate : FileUpdateCalls {
  fs::path root;
  fs::path running_exe;
  bool archive_has_app = true;
  // Only the sign counts: -1 lets moves run for real, while 0 or more makes the first one fail.
  int moves_before_failure = -1;  // a copy that stops half-way
  bool rename_refused = false;
  std::vector<std::vector<std::string>> started;
  // Stays empty until a temporary folder is requested, which tells the checks whether there is one
  // to look for.
  fs::path temp_made;

  fs::path executable() override { return running_exe; }
  // A fixed id makes the name of the set-aside bundle predictable: Pellwyn-old-4242.app.
  std::int64_t pid() override { return 4242; }
  fs::path make_temp_dir(const std::string& prefix) override {
    temp_made = FileUpdateCalls::make_temp_dir(prefix);
    return temp_made;
  }
  // The archive path is ignored, so no file need exist. The app is placed one folder down, so the
  // updater has to search the unpacked tree and not just its top level.
  void unpack(const fs::path&, const fs::path& into) override {
    if (!archive_has_app) return write(into / "README.txt", "nothing here");
    write(into / "Pellwyn 0.2/Pellwyn.app/Contents/MacOS/pellwyn", "new");
    write(into / "Pellwyn 0.2/Pellwyn.app/Contents/Info.plist", "new plist");
  }
  // Throws before anything is touched, as a folder without write permission would.
  void rename(const fs::path& from, const fs::path& to) override {
    if (rename_refused)
      throw fs::filesystem_error("rename", from, to,
                                 std::make_error_code(std::errc::permission_denied));
    FileUpdateCalls::rename(from, to);
  }
  void move(const fs::path& from, const fs::path& to) override {
    if (moves_before_failure < 0) return FileUpdateCalls::move(from, to);
    // Half a bundle lands before the disk fills up.
    write(to / "Contents/MacOS/pellwyn", "half");
    throw fs::filesystem_error("copy", from, to,
                               std::make_error_code(std::errc::no_space_on_device));
  }
  // Only records the command, so no test launches anything.
  void start_detached(const std::vector<std::string>& argv) override { started.push_back(argv); }
};

struct BundleUpdate : ::testing::Test {
  test::TempDataDir dir;
  FakeUpdate calls;
  fs::path apps, bundle;
  void SetUp() override {
    apps = dir.path() / "Applications";
    bundle = apps / "Pellwyn.app";
    write(bundle / "Contents/MacOS/pellwyn", "old");
    calls.running_exe = bundle / "Contents/MacOS/pellwyn";
  }
  // Catches UpdateError alone. Any other exception, such as a raw filesystem_error, escapes and
  // fails the test, so callers also check that errors are translated.
  std::string failure(const fs::path& archive = "update.zip") {
    try {
      replace_bundle(calls, archive);
    } catch (const UpdateError& e) {
      return e.what();
    }
    return "no failure";
  }
  // The running bundle is as it was and nothing was left beside it.
  void expect_untouched() {
    EXPECT_EQ(read(bundle / "Contents/MacOS/pellwyn"), "old");
    // The applications folder must hold exactly one entry; a forgotten backup or half-copied
    // bundle would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(apps), fs::directory_iterator()), 1);
    EXPECT_TRUE(calls.started.empty());
    // Runs that stop early may never ask for a temporary folder.
    if (!calls.temp_made.empty()) {
      EXPECT_FALSE(fs::exists(calls.temp_made));
    }
  }
};

// Success means more than new contents: the set-aside bundle and the temporary folder must be
// gone, and exactly one relaunch command issued for the same bundle path.
TEST_F(BundleUpdate, ReplacesTheBundleAndRelaunchesIt) {
  EXPECT_EQ(failure(), "no failure");
  EXPECT_EQ(read(bundle / "Contents/MacOS/pellwyn"), "new");
  EXPECT_EQ(read(bundle / "Contents/Info.plist"), "new plist");
  EXPECT_FALSE(fs::exists(apps / "Pellwyn-old-4242.app"));
  EXPECT_FALSE(fs::exists(calls.temp_made));
  EXPECT_TRUE(calls.temp_made.filename().string().starts_with("pellwyn-update-"));
  ASSERT_EQ(calls.started.size(), 1u);
  EXPECT_EQ(calls.started[0], relaunch_command(bundle));
}

// The executable has no .app folder above it, so the update must stop with this message. The
// bundle from SetUp is still there to prove that nothing else was replaced.
TEST_F(BundleUpdate, OutsideABundleNothingChanges) {
  calls.running_exe = dir.path() / "build/bin/pellwyn";
  EXPECT_EQ(failure(), "Pellwyn is not running from an app bundle, so it cannot update itself.");
  expect_untouched();
}

TEST_F(BundleUpdate, AnArchiveWithoutTheAppLeavesTheBundle) {
  calls.archive_has_app = false;
  EXPECT_EQ(failure(), "The downloaded update did not contain Pellwyn.app.");
  expect_untouched();
}

// The message names the folder holding the bundle, not the bundle itself, because that is where
// the rename was refused.
TEST_F(BundleUpdate, AFolderThatRefusesSaysSo) {
  calls.rename_refused = true;
  EXPECT_EQ(failure(), "macOS would not let Pellwyn replace itself in " + apps.string() +
                           ". Drag the new Pellwyn.app from the download into Applications "
                           "instead.");
  expect_untouched();
}

// Renames work here, so the failure comes after the new bundle has begun to land. To pass, the
// half-written copy must be cleared and the old bundle returned to its name. The wording is left
// open; only an UpdateError is required.
TEST_F(BundleUpdate, ACopyThatFailsHalfWayPutsTheOldBundleBack) {
  calls.moves_before_failure = 0;
  EXPECT_NE(failure(), "no failure");
  expect_untouched();
}

// The four fixed places come first, in order, then one path per line of search output. The blank
// line is skipped, giving 4 + 2 = 6; without any output only the 4 remain. None of these paths
// need exist.
TEST(MacGameInstall, CandidatesInOrderThenSpotlight) {
  const auto found =
      arena_app_candidates("/Users/ana", "/Volumes/Games/MTGA.app\n\n/Other/MTGA.app\n");
  EXPECT_EQ(found,
            (std::vector<fs::path>{"/Applications/MTGA.app", "/Users/ana/Applications/MTGA.app",
                                   "/Users/Shared/Epic Games/MagicTheGathering/MTGA.app",
                                   "/Applications/MTG Arena.app", "/Volumes/Games/MTGA.app",
                                   "/Other/MTGA.app"}));
  EXPECT_EQ(arena_app_candidates("/Users/ana", std::nullopt).size(), 4u);
  EXPECT_EQ(launch_command("/Applications/MTGA.app"),
            (std::vector<std::string>{"/usr/bin/open", "-a", "/Applications/MTGA.app"}));
}

// The name alone is not enough: Fake.app ends in .app but has no Contents/MacOS, so its executable
// belongs to no bundle.
TEST(MacGameInstall, BundleIsTheFirstAppFolderWithContentsMacOS) {
  test::TempDataDir dir;
  const fs::path app = dir.path() / "Pellwyn.app";
  write(app / "Contents/MacOS/pellwyn", "");
  write(dir.path() / "Fake.app/pellwyn", "");
  write(dir.path() / "build/bin/pellwyn", "");
  EXPECT_EQ(bundle_of(app / "Contents/MacOS/pellwyn"), app);
  EXPECT_EQ(bundle_of(dir.path() / "Fake.app/pellwyn"), std::nullopt);
  EXPECT_EQ(bundle_of(dir.path() / "build/bin/pellwyn"), std::nullopt);
}

// The commands the backend runs (open, ditto, mdfind) go through these; plain POSIX, so they run
// here with the shell's own programs.
TEST(MacProcesses, RunWaitsAndReportsTheExitStatus) {
  // Only exit status 0 counts as success, and a program that cannot be started gives false instead
  // of an exception.
  EXPECT_TRUE(run({"/bin/sh", "-c", "exit 0"}));
  EXPECT_FALSE(run({"/bin/sh", "-c", "exit 3"}));
  EXPECT_FALSE(run({"/nonexistent/program"}));
  EXPECT_EQ(run_output({"/bin/sh", "-c", "printf 'a\\nb\\n'"}, std::chrono::seconds(30)), "a\nb\n");
  // Output is kept only with exit status 0: "partial" is printed before exit 1, yet the result is
  // empty.
  EXPECT_EQ(run_output({"/bin/sh", "-c", "echo partial; exit 1"}, std::chrono::seconds(30)),
            std::nullopt);
  // A query that hangs is given up on and killed.
  EXPECT_EQ(run_output({"/bin/sh", "-c", "echo started; exec sleep 60"}, std::chrono::seconds(1)),
            std::nullopt);
}

// The marker path arrives as $0. The shell writes its pid to a second name and renames it, so the
// marker never appears half written. Then exec turns that same process into sleep, keeping the pid
// alive for the checks. The loop waits about 30 seconds at most: 3000 rounds of 10 ms.
TEST(MacProcesses, ADetachedCommandRunsInASessionOfItsOwn) {
  test::TempDataDir dir;
  const fs::path marker = dir.path() / "pid";
  ASSERT_TRUE(start_detached({"/bin/sh", "-c",
                              "echo $$ > \"$0.tmp\" && mv \"$0.tmp\" \"$0\" && exec sleep 60",
                              marker.string()}));
  // Waits for the pid the detached shell writes, for as long as a loaded machine may need.
  for (int i = 0; i < 3000 && !fs::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Stops here if the marker never came, since converting an empty string to a number would throw.
  ASSERT_TRUE(fs::exists(marker));
  const pid_t pid = pid_t(std::stol(read(marker)));
  EXPECT_EQ(getsid(pid), pid);  // it leads a session of its own
  EXPECT_NE(getsid(pid), getsid(0));
  // Ends the 60-second sleep, which nothing else would stop once the test is over.
  kill(pid, SIGKILL);
}

}  // namespace
}  // namespace pellwyn::platform::macos
