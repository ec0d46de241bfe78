/*
 * Checks the log through its file: each fixture test installs a log file in a fresh temporary
 * folder, sends messages through the Qt logging categories, and reads the file back as lines,
 * sizes or permission bits. SetUp and TearDown pair install_log_file with uninstall_log_file, so
 * no test writes into the file of another. The RepeatGate test needs no file and calls the gate
 * directly.
 */
#include "core/logging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QString>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/config.h"
#include "support/temp_data_dir.h"

namespace pellwyn::logging {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives no lines, so a missing log shows up as a wrong count in the
// caller.
std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pellwyn-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The seed can be the same in two runs, so a folder left by an interrupted run is cleared
    // first; otherwise its old lines would be counted.
    fs::remove_all(dir_);
    file_ = dir_ / "sub" / "pellwyn.log";
    install_log_file(file_, /*echo=*/false);
  }
  void TearDown() override {
    uninstall_log_file();
    fs::remove_all(dir_);
  }
  fs::path dir_, file_;
};

TEST_F(LogFile, WritesOneLinePerMessageWithTimeLevelAndCategory) {
  qCWarning(data()) << "cache write failed:" << QString("disk full");
  qCInfo(arena()) << "two\nlines";
  const auto lines = lines_of(file_);
  ASSERT_EQ(lines.size(), 2u);
  // 2026-12-15T09:16:12.345Z WARN pellwyn.data: cache write failed: "disk full"
  EXPECT_EQ(lines[0].size() > 25 ? lines[0].substr(10, 1) : "", "T");
  EXPECT_NE(lines[0].find("Z WARN pellwyn.data: cache write failed:"), std::string::npos)
      << lines[0];
  // The line break inside the message is written as a backslash and an n, which keeps one message
  // to one line.
  EXPECT_NE(lines[1].find(" INFO pellwyn.arena: two\\nlines"), std::string::npos) << lines[1];
}

TEST_F(LogFile, RotatesIntoOneOlderFileAtTheSizeCap) {
  const std::string chunk(1000, 'x');
  for (int i = 0; i < 2500; ++i) qCWarning(vision()) << chunk.c_str();
  fs::path older = file_;
  older += ".1";
  ASSERT_TRUE(fs::exists(older));
  EXPECT_LE(fs::file_size(file_), MAX_LOG_BYTES);
  EXPECT_LE(fs::file_size(older), MAX_LOG_BYTES);
  // A line takes a little over 1000 bytes, so a file that is rotated only when the next line no
  // longer fits ends within 2000 bytes of the cap.
  EXPECT_GT(fs::file_size(older), MAX_LOG_BYTES - 2000);
  // Only the current file and one older one are kept.
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2u);
}

TEST_F(LogFile, DebugMessagesAreOffUnlessTheRulesRaiseTheLevel) {
  qCDebug(net()) << "quiet";
  QLoggingCategory::setFilterRules("pellwyn.net.debug=true");
  qCDebug(net()) << "loud";
  // Filter rules hold for the whole process, so they are cleared before the next test runs.
  QLoggingCategory::setFilterRules("");
  const auto lines = lines_of(file_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("DEBUG pellwyn.net: loud"), std::string::npos);
}

unsigned mode(const fs::path& p) {
  struct stat st {};
  // 01000 lies outside the 0777 mask, so a failed stat cannot equal a mode that a test expects.
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

// The log tells what the player did: the folder made for it and both files are the user's
// alone, whatever the umask allows.
TEST_F(LogFile, TheFolderAndBothFilesArePrivate) {
  // Under 022 a file made with the usual 0666 would end up 0644, so 0600 has to come from the
  // log's own code. SetUp has already made the folder under the old umask, hence the removal and
  // the second install.
  const mode_t old_umask = ::umask(022);
  uninstall_log_file();
  fs::remove_all(dir_);
  install_log_file(file_, /*echo=*/false);
  const std::string chunk(1000, 'x');
  for (int i = 0; i < 1100; ++i) qCWarning(vision()) << chunk.c_str();
  ::umask(old_umask);
  fs::path older = file_;
  older += ".1";
  ASSERT_TRUE(fs::exists(older));
  EXPECT_EQ(mode(file_.parent_path()), 0700u);
  EXPECT_EQ(mode(file_), 0600u);
  EXPECT_EQ(mode(older), 0600u);
}

// The settings' own warnings (a damaged config.json set aside) are written to the log.
TEST_F(LogFile, CarriesTheSettingsWarnings) {
  test::TempDataDir data;
  fs::create_directories(config::appdata());
  std::ofstream(config::config_path()) << "{broken";
  config::load_config();
  const auto lines = lines_of(file_);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("WARN pellwyn.core: config.json cannot be used (it is not valid JSON); "
                          "it was kept as "),
            std::string::npos)
      << lines[0];
}

TEST(RepeatGate, LetsAKeyThroughOncePerIntervalAndCountsWhatItHeld) {
  RepeatGate gate(std::chrono::hours(1));
  // Starts at -1 so that the 0 below shows that allow wrote it.
  int held = -1;
  EXPECT_TRUE(gate.allow("grab failed", &held));
  EXPECT_EQ(held, 0);
  EXPECT_FALSE(gate.allow("grab failed"));
  EXPECT_FALSE(gate.allow("grab failed"));
  EXPECT_TRUE(gate.allow("other failure"));

  RepeatGate open(std::chrono::seconds(0));
  EXPECT_TRUE(open.allow("k"));
  EXPECT_TRUE(open.allow("k"));
}

}  // namespace
}  // namespace pellwyn::logging
