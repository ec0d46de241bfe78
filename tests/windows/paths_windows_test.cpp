// A Windows profile whose folder names lie outside the ANSI code page: the data directory, the
// settings file and the game's log must all be found under their real names.
#include <gtest/gtest.h>

#include <fstream>

#include "arena/log_tail.h"
#include "core/config.h"
#include "core/native.h"
#include "win32_test_util.h"

using namespace pellwyn;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the test's lifetime; restores the old value after.
class EnvVar {
 public:
  EnvVar(const wchar_t* name, const std::optional<std::wstring>& value) : name_(name) {
    wchar_t old[32767];
    const DWORD n = GetEnvironmentVariableW(name, old, DWORD(std::size(old)));
    if (n > 0) old_ = std::wstring(old, n);
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
  }
  ~EnvVar() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> old_;
};

}  // namespace

TEST(WindowsPaths, ProfileOutsideTheAnsiCodePageEndToEnd) {
  test::TempDir dir(L"profile");
  const fs::path profile = dir.path() / L"\u041F\u043E\u043B\u044C\u0437\u043E\u0432\u0430\u0442\u0435\u043B\u044C \u674E\u96F7";
  const fs::path local = profile / L"AppData" / L"Local";
  EnvVar home(L"HOME", L"C:\\somewhere-else");
  EnvVar user_profile(L"USERPROFILE", profile.wstring());
  EnvVar local_app_data(L"LOCALAPPDATA", local.wstring());

  EXPECT_EQ(config::home_dir(), profile);
  EXPECT_EQ(config::data_dir(), local / L"Pellwyn");
  const fs::path log = profile / L"AppData\\LocalLow\\Wizards Of The Coast\\MTGA\\Player.log";
  EXPECT_EQ(config::default_log_path(), log);

  Json cfg = config::load_config();
  EXPECT_TRUE(fs::is_directory(local / L"Pellwyn" / L"cache"));
  EXPECT_EQ(native::utf8_path(cfg["log_path"].get<std::string>()), log);
  cfg["panel_dx"] = 12;
  ASSERT_TRUE(config::save_config(cfg));
  EXPECT_TRUE(fs::is_regular_file(local / L"Pellwyn" / L"config.json"));
  EXPECT_EQ(config::load_config()["panel_dx"], 12);

  // The tail waits for the log without throwing, then finds it.
  arena::LogTail tail(native::utf8_path(cfg["log_path"].get<std::string>()));
  EXPECT_FALSE(tail.poll());
  fs::create_directories(log.parent_path());
  std::ofstream(log, std::ios::binary) << "draft entry\n";
  const auto chunk = tail.poll();
  ASSERT_TRUE(chunk);
  EXPECT_EQ(*chunk, "draft entry\n");
}

// Without LOCALAPPDATA the data directory follows the profile, never a HOME a shell has set.
TEST(WindowsPaths, ProfileWinsOverHome) {
  EnvVar home(L"HOME", L"C:\\msys\\home\\a");
  EnvVar user_profile(L"USERPROFILE", L"C:\\Users\\\u00C5sa \u0416");
  EnvVar local_app_data(L"LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(config::data_dir(), fs::path(L"C:\\Users\\\u00C5sa \u0416\\AppData\\Local\\Pellwyn"));
  EXPECT_EQ(native::env("USERPROFILE"), "C:\\Users\\\xC3\x85sa \xD0\x96");
}
