#include "core/config.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUrl>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/files.h"
#include "support/temp_data_dir.h"

namespace fs = std::filesystem;
using namespace pellwyn;
using namespace pellwyn::config;

namespace {

// Points the data directory at a fresh temporary folder for one test, and collects the
// warnings the configuration gives.
class ConfigDir : public ::testing::Test {
 protected:
  void SetUp() override {
    warnings().clear();
    set_warning_sink([](std::string_view message) { warnings().emplace_back(message); });
  }
  void TearDown() override { set_warning_sink(nullptr); }
  static std::vector<std::string>& warnings() {
    static std::vector<std::string> seen;
    return seen;
  }
  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  static unsigned mode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
  }
  test::TempDataDir data_dir_;
  const fs::path& root_ = data_dir_.path();
};

// Every fsync of this process, by the name of the file it was given, in order. The real call
// still runs.
std::mutex synced_mutex;
std::vector<std::string> synced_names;

}  // namespace

extern "C" int fsync(int fd) {
  using Real = int (*)(int);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fsync"));
  char name[4096] = {};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), name, sizeof name - 1);
  {
    std::lock_guard lock(synced_mutex);
    synced_names.emplace_back(name, n > 0 ? std::size_t(n) : 0);
  }
  return real(fd);
}

TEST(Paths, DataDirAndLogPathPerPlatform) {
  unsetenv("LOCALAPPDATA");
  unsetenv("USERPROFILE");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(data_dir("win32", "C:\\Users\\a").string(), "C:\\Users\\a\\AppData\\Local\\Pellwyn");
  EXPECT_EQ(data_dir("darwin", "/Users/a"),
            fs::path("/Users/a/Library/Application Support/Pellwyn"));
  EXPECT_EQ(data_dir("linux", "/home/a"), fs::path("/home/a/.local/share/Pellwyn"));
  EXPECT_EQ(default_log_path("win32", "C:\\Users\\a").string(),
            "C:\\Users\\a\\AppData\\LocalLow\\Wizards Of The Coast\\MTGA\\Player.log");
  EXPECT_EQ(default_log_path("darwin", "/Users/a"),
            fs::path("/Users/a/Library/Logs/Wizards Of The Coast/MTGA/Player.log"));
  EXPECT_EQ(default_log_path("beos", "/home/a"),
            fs::path("/home/a/.config/unity3d/Wizards Of The Coast/MTGA/Player.log"));

  setenv("LOCALAPPDATA", "D:\\Local", 1);
  setenv("USERPROFILE", "D:\\Profile", 1);
  setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(data_dir("win32", "C:\\Users\\a").string(), "D:\\Local\\Pellwyn");
  EXPECT_EQ(default_log_path("win32", "C:\\Users\\a").string(),
            "D:\\Profile\\AppData\\LocalLow\\Wizards Of The Coast\\MTGA\\Player.log");
  EXPECT_EQ(data_dir("linux", "/home/a"), fs::path("/xdg/Pellwyn"));
  unsetenv("LOCALAPPDATA");
  unsetenv("USERPROFILE");
  unsetenv("XDG_DATA_HOME");
}

TEST(Paths, ApiBaseUrlTrimsSpacesAndTrailingSlashes) {
  ASSERT_FALSE(is_packaged());
  setenv("PELLWYN_API_BASE", "  http://localhost:8000//  ", 1);
  EXPECT_EQ(api_base_url(), "http://localhost:8000");
  setenv("PELLWYN_API_BASE", " / ", 1);
  EXPECT_EQ(api_base_url(), PRODUCTION_API);
  unsetenv("PELLWYN_API_BASE");
  EXPECT_EQ(api_base_url(), PRODUCTION_API);
  EXPECT_EQ(USER_AGENT, "Pellwyn/" + APP_VERSION + " (MTG Arena overlay; +" + PRODUCTION_API + ")");
}

TEST(Paths, TheHostOfAnAddressIsWhatAWebBrowserWouldCallIt) {
  for (const char* url : {"https://api.pellwyn.example", "http://127.0.0.1:8080/api/me",
                          "https://user:secret@host.example:443/path?q=1#top", "http://[::1]:9/",
                          "https://host.example?x=1", ""}) {
    const std::string expected = QUrl(QString::fromUtf8(url)).host().toStdString();
    const std::string got = host_of(url);
    // QUrl gives an IPv6 host without its brackets.
    EXPECT_EQ(got.starts_with('[') ? got.substr(1, got.size() - 2) : got, expected) << url;
  }
  EXPECT_EQ(production_host(), host_of(PRODUCTION_API));
}

TEST_F(ConfigDir, FirstStartCreatesDirectoriesButNoConfigFile) {
  Json cfg = load_config();
  EXPECT_TRUE(fs::is_directory(root_ / "Pellwyn" / "cache"));
  EXPECT_FALSE(fs::exists(config_path()));
  EXPECT_EQ(cfg["key_settings"], "S");
  EXPECT_EQ(cfg["memory_limit_gb"], 8);
  EXPECT_EQ(cfg["panel_opacity"], 1.0);
  EXPECT_TRUE(cfg["panel_dx"].is_null());
  EXPECT_FALSE(cfg.contains("screenshot_seconds"));
}

TEST_F(ConfigDir, TheDevelopmentServiceAddressWinsOverASavedOne) {
  write(config_path(), R"({"api_base_url": "http://127.0.0.1:1111"})");
  unsetenv("PELLWYN_API_BASE");
  EXPECT_EQ(load_config()["api_base_url"], "http://127.0.0.1:1111");
  setenv("PELLWYN_API_BASE", "http://127.0.0.1:2222/", 1);
  EXPECT_EQ(load_config()["api_base_url"], "http://127.0.0.1:2222");
  unsetenv("PELLWYN_API_BASE");
}

TEST_F(ConfigDir, PresentKeysKeepTheirValuesAndFirstSaveWritesEveryDefault) {
  write(config_path(), R"({"panel_dx": null, "my_key": "kept"})");
  Json cfg = load_config();
  EXPECT_TRUE(cfg["panel_dx"].is_null());
  EXPECT_EQ(cfg["telemetry_enabled"], true);
  ASSERT_TRUE(save_config(cfg));
  Json saved = load_json(config_path(), nullptr);
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved.size(), 15u);  // fourteen defaults plus the unknown key
  EXPECT_EQ(saved["my_key"], "kept");
}

// A config.json that cannot be used gives the defaults, but the user's file is kept beside it
// (the newest damaged one wins), a warning says so, and the next save cannot write over it.
TEST_F(ConfigDir, ADamagedFileIsKeptWithAWarningBeforeAnythingIsSaved) {
  for (const char* text : {"{\"log_path\": \"/games/Player.log\",", "[1, 2]", "\xff\xfe{}", ""}) {
    warnings().clear();
    write(config_path(), text);
    Json cfg = load_config();
    EXPECT_EQ(cfg["key_draft_data"], "D") << text;
    EXPECT_EQ(cfg.size(), 14u) << text;
    EXPECT_EQ(read(damaged_config_path()), text);
    ASSERT_EQ(warnings().size(), 1u) << text;
    EXPECT_NE(warnings()[0].find("config.json.damaged"), std::string::npos) << warnings()[0];
    cfg["panel_dx"] = 5;
    ASSERT_TRUE(save_config(cfg));
    EXPECT_EQ(load_json(config_path(), nullptr)["panel_dx"], 5) << text;
    EXPECT_EQ(read(damaged_config_path()), text) << "the save leaves the kept file alone";
  }
}

// A file that breaks while the program runs (a hand edit) is set aside by the save itself; when
// it cannot be set aside, the save writes nothing rather than replace it.
TEST_F(ConfigDir, ASaveNeverWritesOverADamagedFile) {
  Json cfg = load_config();
  write(config_path(), "{\"log_path\": ");
  ASSERT_TRUE(save_config(cfg));
  EXPECT_EQ(read(damaged_config_path()), "{\"log_path\": ");
  EXPECT_EQ(load_json(config_path(), nullptr)["key_settings"], "S");
  EXPECT_FALSE(warnings().empty());

  fs::remove(damaged_config_path());
  fs::create_directories(damaged_config_path() / "in-the-way");
  write(config_path(), "{\"log_path\": \"mine\"");
  EXPECT_FALSE(save_config(cfg));
  EXPECT_EQ(read(config_path()), "{\"log_path\": \"mine\"");
}

// The data directory and every file the program keeps there are the user's alone: a folder an
// earlier release made readable by everyone is narrowed, and new files are private whatever
// the process's umask allows.
TEST_F(ConfigDir, TheDataDirectoryAndItsFilesArePrivate) {
  const mode_t old_umask = ::umask(022);
  fs::create_directories(appdata());
  fs::permissions(appdata(), fs::perms(0755));
  ensure_dirs();
  EXPECT_EQ(mode(appdata()), 0700u);
  EXPECT_EQ(mode(cache_dir()), 0700u);
  save_json(appdata() / "auth.json", Json{{"email", "player@example.com"}});
  EXPECT_EQ(mode(appdata() / "auth.json"), 0600u);
  save_json(appdata() / "new" / "deeper" / "x.json", Json::object());
  EXPECT_EQ(mode(appdata() / "new"), 0700u);
  EXPECT_EQ(mode(appdata() / "new" / "deeper" / "x.json"), 0600u);
  ::umask(old_umask);
}

// The new text is on the disk before its name replaces the old file, and the rename itself is
// put on the disk after: a power cut leaves the old file or the new one, never an empty one.
TEST_F(ConfigDir, ASaveSyncsTheNewFileBeforeTheRenameAndTheFolderAfter) {
  const fs::path target = appdata() / "config.json";
  save_json(target, Json{{"v", 1}});
  {
    std::lock_guard lock(synced_mutex);
    synced_names.clear();
  }
  write_file_atomically(target, "{\"v\": 2}");
  EXPECT_EQ(read(target), "{\"v\": 2}");
  std::lock_guard lock(synced_mutex);
  ASSERT_EQ(synced_names.size(), 2u);
  // A descriptor names the file's name at the time of the call: the temporary's, not yet
  // renamed.
  EXPECT_EQ(synced_names[0].rfind(target.string() + ".tmp", 0), 0u) << synced_names[0];
  EXPECT_EQ(synced_names[1], appdata().string());
}

TEST_F(ConfigDir, SaveJsonEscapesNonAsciiAndLeavesNoTemporaries) {
  fs::path p = appdata() / "x.json";
  Json data = {{"name", "Æther"}, {"n", 1}};
  save_json(p, data);
  std::ifstream in(p);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "{\n  \"name\": \"\\u00c6ther\",\n  \"n\": 1\n}");
  EXPECT_EQ(load_json(p, nullptr), data);
  int files = 0;
  for (auto& e : fs::directory_iterator(appdata())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST_F(ConfigDir, FailedSaveKeepsTheOldFile) {
  fs::path p = appdata() / "x.json";
  save_json(p, Json{{"v", 1}});
  // A directory squatting on the temporary's parent makes the write fail part-way.
  fs::path blocked = appdata() / "blocked" / "y.json";
  write(appdata() / "blocked", "not a directory");
  EXPECT_THROW(save_json(blocked, Json{{"v", 2}}), std::exception);
  // Replacing a file with a directory of the same name must fail without touching either.
  fs::create_directories(appdata() / "dir.json" / "inner");
  EXPECT_THROW(save_json(appdata() / "dir.json", Json{{"v", 3}}), std::exception);
  EXPECT_TRUE(fs::is_directory(appdata() / "dir.json" / "inner"));
  EXPECT_EQ(load_json(p, nullptr), (Json{{"v", 1}}));
}
