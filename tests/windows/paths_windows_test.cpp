// A Windows profile whose folder names lie outside the ANSI code page: the data directory, the
// settings file and the game's log must all be found under their real names.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "arena/log_tail.h"
#include "core/config.h"
#include "core/files.h"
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
  const fs::path profile =
      dir.path() /
      L"\u041F\u043E\u043B\u044C\u0437\u043E\u0432\u0430\u0442\u0435\u043B\u044C \u674E\u96F7";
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

namespace {

std::string read_all(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// A folder named in Cyrillic and CJK, reached from UTF-8 text the way the program holds paths
// (a configured path, a path handed over as text between threads): the one conversion finds
// it, the log is appended to there, and kept files are written and replaced there.
TEST(WindowsPaths, FilesInAFolderOutsideTheAnsiCodePage) {
  test::TempDir dir(L"files");
  const fs::path folder = dir.path() / L"\u0416\u0443\u0440\u043D\u0430\u043B \u65E5\u8A8C";
  fs::create_directories(folder);
  const std::string text = native::path_text(folder);
  ASSERT_NE(text.find("\xD0\x96\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB \xE6\x97\xA5\xE8\xAA\x8C"),
            std::string::npos);
  EXPECT_EQ(native::utf8_path(text), folder);

  // The program's log, opened for appending twice as a run and a later run would.
  const fs::path log = native::utf8_path(text + "\\pellwyn.log");
  for (const char* line : {"first run\n", "second run\n"}) {
    std::FILE* file = native::open_for_append(log);
    ASSERT_NE(file, nullptr);
    std::fputs(line, file);
    std::fclose(file);
  }
  EXPECT_EQ(read_all(folder / L"pellwyn.log"), "first run\nsecond run\n");

  // A kept file, written into a folder made on the way and then replaced; no temporary stays.
  const fs::path kept =
      native::utf8_path(text + "\\\u0434\u0430\u043D\u043D\u044B\u0435\\auth.json");
  write_file_atomically(kept, "{\"email\": 1}");
  write_file_atomically(kept, "{\"email\": 2}");
  EXPECT_EQ(read_all(folder / L"\u0434\u0430\u043D\u043D\u044B\u0435" / L"auth.json"),
            "{\"email\": 2}");
  EXPECT_EQ(std::distance(fs::directory_iterator(kept.parent_path()), fs::directory_iterator()), 1);
}

// A damaged config.json in such a profile is set aside under its real name, and the next save
// writes a new one beside it.
TEST(WindowsPaths, ADamagedConfigIsKeptInAProfileOutsideTheAnsiCodePage) {
  test::TempDir dir(L"damaged");
  const fs::path local = dir.path() / L"\u041B\u0438 \u674E\u96F7";
  EnvVar local_app_data(L"LOCALAPPDATA", local.wstring());
  fs::create_directories(local / L"Pellwyn");
  std::ofstream(local / L"Pellwyn" / L"config.json", std::ios::binary) << "{\"log_path\": ";
  Json cfg = config::load_config();
  EXPECT_EQ(cfg["key_settings"], "S");
  EXPECT_EQ(read_all(local / L"Pellwyn" / L"config.json.damaged"), "{\"log_path\": ");
  ASSERT_TRUE(config::save_config(cfg));
  EXPECT_EQ(config::load_config()["key_settings"], "S");
  EXPECT_TRUE(fs::is_regular_file(local / L"Pellwyn" / L"config.json"));
  // A second damaged file replaces the first one kept.
  std::ofstream(local / L"Pellwyn" / L"config.json", std::ios::binary) << "[]";
  config::load_config();
  EXPECT_EQ(read_all(local / L"Pellwyn" / L"config.json.damaged"), "[]");
}
