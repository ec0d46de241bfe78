#include "core/config.h"

#include <gtest/gtest.h>

#include "temp_data_dir.h"

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using namespace pellwyn;
using namespace pellwyn::config;

namespace {

// Points the data directory at a fresh temporary folder for one test.
class ConfigDir : public ::testing::Test {
 protected:
  static void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  test::TempDataDir data_dir_;
  const fs::path& root_ = data_dir_.path();
};

}  // namespace

TEST(Paths, DataDirAndLogPathPerPlatform) {
  unsetenv("LOCALAPPDATA");
  unsetenv("USERPROFILE");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(data_dir("win32", "C:\\Users\\a").string(), "C:\\Users\\a\\AppData\\Local\\Pellwyn");
  EXPECT_EQ(data_dir("darwin", "/Users/a"), fs::path("/Users/a/Library/Application Support/Pellwyn"));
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

TEST_F(ConfigDir, MalformedOrForeignFilesGiveDefaults) {
  for (const char* text : {"{not json", "[1, 2]", "\xff\xfe{}", ""}) {
    write(config_path(), text);
    Json cfg = load_config();
    EXPECT_EQ(cfg["key_draft_data"], "D") << text;
    EXPECT_EQ(cfg.size(), 14u) << text;
  }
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
