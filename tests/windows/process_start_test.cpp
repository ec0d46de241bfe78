#include "platform/windows/process_start.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/windows/install_locations.h"
#include "win32_test_util.h"

using namespace pellwyn;
namespace fs = std::filesystem;

namespace {

// Polls every 20 ms because the started program is a separate process that writes the file in its
// own time; gives up after ten seconds.
bool appears(const fs::path& file) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The stand-in started without a window to show leaves "started.txt" in its working folder.
fs::path stand_in_copy(const fs::path& dir, const wchar_t* name) {
  const fs::path exe = dir / name;
  // Without an overwrite option this throws if the target exists, so each name can be used once
  // per folder.
  fs::copy_file(test::program_dir() / PELLWYN_STAND_IN, exe);
  return exe;
}

}  // namespace

TEST(ProcessStart, LaunchAppStartsTheGameInItsFolder) {
  test::TempDir dir(L"launch \u0418\u0433\u0440\u0430");
  const fs::path exe = stand_in_copy(dir.path(), L"Game.exe");
  EXPECT_TRUE(windows::launch_app(exe));
  // The file shows up beside the copy only if that folder, not the test's own current folder, was
  // made the working folder.
  EXPECT_TRUE(appears(dir.path() / "started.txt"));
  EXPECT_FALSE(windows::launch_app(dir.path() / "missing.exe"));
}

TEST(ProcessStart, InstallerRefusals) {
  const std::string host = "pellwyn.example";
  const std::string permission =
      "Windows needs permission to install the update. Choose Yes on the Windows prompt, or run "
      "the installer from pellwyn.example/download.";
  struct Case {
    INT_PTR result;
    // Empty when the start counts as a success and no refusal is expected.
    std::optional<std::string> message;
    bool permission;
  };
  // ShellExecute reports success with a value above 32, as 42 does here. 1223 is above 32 as well
  // but must still be a refusal, so a bare comparison with 32 would not pass. 5 gives the same
  // permission text, while 2 gives the general message with its number.
  const Case cases[] = {
      {42, std::nullopt, false},
      {1223, permission, true},
      {5, permission, true},
      {2, "Could not start the installer (ShellExecute returned 2).", false},
  };
  const fs::path installer = L"C:\\Temp\\Pellwyn-Setup.exe";
  for (const Case& c : cases) {
    // Fresh in each round, so a row where the callback is never called fails on the empty verb
    // instead of passing on the last row's values.
    std::wstring verb, folder;
    const auto refusal = windows::launch_installer(
        installer, host, [&](const wchar_t* v, const wchar_t*, const wchar_t* f) {
          verb = v;
          folder = f;
          return c.result;
        });
    EXPECT_EQ(verb, L"runas");
    EXPECT_EQ(folder, L"C:\\Temp");
    EXPECT_EQ(refusal.has_value(), c.message.has_value()) << c.result;
    // EXPECT_EQ does not end the test, so both optionals are checked before they are read.
    if (refusal && c.message) {
      EXPECT_EQ(refusal->message, *c.message);
      EXPECT_EQ(refusal->permission, c.permission);
    }
  }
}

// On Windows this would show the elevation prompt; Wine starts the program straight away.
TEST(ProcessStart, RunasStartsTheInstallerUnderWine) {
  if (!test::running_on_wine()) GTEST_SKIP() << "needs a person to answer the elevation prompt";
  test::TempDir dir(L"installer");
  const fs::path installer = stand_in_copy(dir.path(), L"Pellwyn-Setup.exe");
  // An empty result means no refusal.
  EXPECT_FALSE(windows::launch_installer(installer, "h", windows::real_shell_execute()));
  EXPECT_TRUE(appears(dir.path() / "started.txt"));
}

TEST(InstallLocations, FixedFoldersRegistryThenOtherDrives) {
  const std::vector<fs::path> fixed = {L"C:\\Program Files\\Wizards of the Coast\\MTGA",
                                       L"C:\\Program Files (x86)\\Wizards of the Coast\\MTGA",
                                       L"C:\\Program Files (x86)\\Steam\\steamapps\\common\\MTGA",
                                       L"C:\\Program Files\\Epic Games\\MagicTheGathering"};
  const std::vector<fs::path> drives = {L"D:\\Program Files\\Wizards of the Coast\\MTGA",
                                        L"D:\\SteamLibrary\\steamapps\\common\\MTGA",
                                        L"E:\\Program Files\\Wizards of the Coast\\MTGA",
                                        L"E:\\SteamLibrary\\steamapps\\common\\MTGA",
                                        L"F:\\Program Files\\Wizards of the Coast\\MTGA",
                                        L"F:\\SteamLibrary\\steamapps\\common\\MTGA"};
  // Stops before the keys below are overwritten and deleted if an install location is already
  // registered; it would also upset the expected order.
  ASSERT_TRUE(windows::registry_install_locations().empty()) << "a fresh prefix has no game";
  std::vector<fs::path> expected = fixed;
  expected.insert(expected.end(), drives.begin(), drives.end());
  EXPECT_EQ(windows::arena_install_candidates(), expected);

  const wchar_t* key = L"SOFTWARE\\Wizards of the Coast\\MTGA";
  const std::wstring value = L"  G:\\Games\\MTGA \u0418\u0433\u0440\u0430  ";
  // The size is in bytes and includes the closing null, hence size() + 1 times the width of a
  // wchar_t.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"InstallLocation", REG_SZ, value.c_str(),
                            DWORD((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  // Three spaces and the null make four characters. A blank location must add no candidate.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"SOFTWARE\\WOW6432Node\\Wizards of the Coast\\MTGA",
                            L"InstallLocation", REG_SZ, L"   ", DWORD(4 * sizeof(wchar_t))),
            ERROR_SUCCESS);
  // The registry entry belongs after the four fixed folders, at index 4, and before the first
  // drive folder; the spaces around the value are gone.
  expected.insert(expected.begin() + 4, fs::path(L"G:\\Games\\MTGA \u0418\u0433\u0440\u0430"));
  EXPECT_EQ(windows::arena_install_candidates(), expected);
  RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Wizards of the Coast");
  RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\WOW6432Node\\Wizards of the Coast");
}

// Only folders that are there are handed on, so that the UI thread never waits on a missing one;
// the thread's error mode is left as it was.
TEST(InstallLocations, PresentCandidatesAreTheFoldersThatExist) {
  test::TempDir installed(L"pellwyn-mtga-present");
  const std::wstring location = installed.path().wstring();
  const wchar_t* key = L"SOFTWARE\\Wizards of the Coast\\MTGA";
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"InstallLocation", REG_SZ, location.c_str(),
                            DWORD((location.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  const DWORD mode_before = GetThreadErrorMode();
  const std::vector<fs::path> present = windows::present_install_candidates();
  // Removed before the checks, so the value does not outlive the test whatever they find.
  RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Wizards of the Coast");
  EXPECT_EQ(GetThreadErrorMode(), mode_before);
  // Holds only on a machine where none of the fixed or drive folders exists, since the registered
  // folder must be the sole one left.
  EXPECT_EQ(present, std::vector<fs::path>{installed.path()});
}
