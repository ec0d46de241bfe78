/*
 * Drives the memory watchdog with a process size and a clock that the tests set by hand, then
 * checks the log file it writes, the ceiling callback and the quit that follows. Most cases set
 * the size, call start() or tick() directly and read the log back, so no event loop is needed; the
 * timer and quit cases run a real one. The fixture's rss, now and crossings are shared with the
 * watchdog through callbacks, so a test changes the next sample by plain assignment. The size must
 * be set before construction as well, since the peak starts from it.
 */
#include "app/memory_watchdog.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QDateTime>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/report_text.h"
#include "ui/ui_test_app.h"

namespace pellwyn::app {
namespace {

namespace fs = std::filesystem;
using std::chrono::system_clock;

constexpr std::uint64_t MB = 1048576;

// A wall-clock time given as local time, so that the expected texts hold in any time zone.
system_clock::time_point local(int hour, int minute, int second) {
  const QDateTime when(QDate(2026, 12, 14), QTime(hour, minute, second), Qt::LocalTime);
  return system_clock::time_point(std::chrono::milliseconds(when.toMSecsSinceEpoch()));
}

// A file that cannot be opened reads as empty text here instead of failing, so a missing log shows
// up in the comparison that follows.
std::vector<std::string> read_lines(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return split_lines(text.str());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The process as the watchdog sees it: a resident size and a clock the test sets.
class Watchdog : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so the pattern has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/pellwyn-watchdog-XXXXXX";
    dir_ = mkdtemp(pattern);
    // The "data" folder is deliberately not created: the watchdog has to make it before its first
    // line can appear.
    log_ = dir_ / "data" / "memory.log";
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<MemoryWatchdog> make(std::uint64_t limit, double interval_s = 60.0) {
    // The callbacks hold this fixture and read its fields at each call, so the watchdog must not
    // outlive the test body. The size passed to the first one hides the field of the same name:
    // crossings gets the value the watchdog reports.
    return std::make_unique<MemoryWatchdog>(
        limit, log_, [this](std::uint64_t rss) { crossings.push_back(rss); }, interval_s, nullptr,
        [this] { return rss; }, [this] { return now; });
  }

  fs::path dir_, log_;
  std::uint64_t rss = 0;
  system_clock::time_point now = local(8, 0, 0);
  std::vector<std::uint64_t> crossings;
};

TEST_F(Watchdog, LogsOneLinePerSampleFromTheMomentItStarts) {
  rss = 435159040;  // 415.0 MB at construction: the first peak
  auto watchdog = make(0);
  struct Step {
    int minutes_later;
    std::uint64_t rss;
    std::string line;  // empty: no line (the size could not be read)
  };
  // The unreadable size adds no line and leaves the peak alone. The peak rises to 452.5 and stays
  // there when the size falls to 300. The last step overflows the minutes column, which widens
  // rather than cutting digits: 20000 minutes is 13 days, 21 hours and 20 minutes, hence 05:20 on
  // the 28th.
  const Step steps[] = {
      {0, 432328704, "2026-12-14 08:00:00  rss=   412.3 MB  peak=   415.0 MB  up=   0 min"},
      {12, 0, ""},
      {12, 452 * MB + MB / 2,
       "2026-12-14 08:12:00  rss=   452.5 MB  peak=   452.5 MB  up=  12 min"},
      {1439, 300 * MB, "2026-12-15 07:59:00  rss=   300.0 MB  peak=   452.5 MB  up=1439 min"},
      {20000, 123456 * MB, "2026-12-28 05:20:00  rss=123456.0 MB  peak=123456.0 MB  up=20000 min"},
  };
  std::vector<std::string> expected;
  for (const auto& step : steps) {
    now = local(8, 0, 0) + std::chrono::minutes(step.minutes_later);
    rss = step.rss;
    // start() takes a sample itself, so the first step must not tick as well or the log would hold
    // an extra line.
    if (&step == &steps[0])
      watchdog->start();
    else
      watchdog->tick();
    if (!step.line.empty()) expected.push_back(step.line);
    EXPECT_EQ(read_lines(log_), expected) << "after " << step.minutes_later << " min";
  }
  EXPECT_EQ(watchdog->timer().interval(), 60000);
  EXPECT_TRUE(crossings.empty());
}

TEST(MemoryCeiling, ComesFromTheConfiguredGibibytes) {
  // Fractions of a byte are cut off: 1.7 * 1073741824 is 1825361100.8 and gives 1825361100. Values
  // that are not positive numbers give 0, which means no ceiling, and one too large for 64 bits is
  // held at the maximum.
  const std::pair<Json, std::uint64_t> cases[] = {
      {8, 8589934592},    {0.5, 536870912},   {1.7, 1825361100}, {0, 0},
      {nullptr, 0},       {Json(), 0},        {-2, 0},           {"8", 0},
      {Json::array(), 0}, {1e30, UINT64_MAX},
  };
  for (const auto& [limit_gb, bytes] : cases)
    EXPECT_EQ(memory_ceiling(limit_gb), bytes) << limit_gb.dump();
}

TEST_F(Watchdog, FiresOnceOnTheFirstSampleStrictlyAboveTheCeiling) {
  const std::uint64_t ceiling = memory_ceiling(8);
  struct Case {
    std::string name;
    std::uint64_t limit;
    std::vector<std::uint64_t> samples;
    std::vector<std::uint64_t> crossings;
    std::size_t limit_line_after;  // the sample the ceiling line follows; 0: none
  };
  // In the last case the second sample crosses, so the log reads sample, sample, LIMIT, sample,
  // sample. limit_line_after counts samples from 1, which makes it equal to the zero-based index
  // of the LIMIT line.
  const Case cases[] = {
      {"no ceiling", 0, {ceiling * 4, ceiling * 8}, {}, 0},
      {"exactly at the ceiling", ceiling, {ceiling, ceiling, ceiling - 1}, {}, 0},
      {"above, then above again",
       ceiling,
       {ceiling - 1, ceiling + 1, ceiling * 2, ceiling + 5},
       {ceiling + 1},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The watchdog adds to a log it finds, so lines left by the previous case would spoil the
    // count.
    fs::remove(log_);
    crossings.clear();
    rss = 100 * MB;
    auto watchdog = make(c.limit);
    for (const auto sample : c.samples) {
      rss = sample;
      watchdog->tick();
    }
    EXPECT_EQ(crossings, c.crossings);
    // fired() stays true after the crossing, even though later samples above the ceiling are not
    // reported again.
    EXPECT_EQ(watchdog->fired(), !c.crossings.empty());
    std::vector<std::string> lines = read_lines(log_);
    ASSERT_EQ(lines.size(), c.samples.size() + (c.limit_line_after ? 1 : 0));
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const bool limit_line = c.limit_line_after && i == c.limit_line_after;
      EXPECT_EQ(lines[i].starts_with("LIMIT"), limit_line) << lines[i];
      if (limit_line) {
        EXPECT_EQ(lines[i], "LIMIT 8.0 GB exceeded -- quitting to protect the system");
      }
    }
  }
}

TEST_F(Watchdog, TheLogKeepsItsNewest720LinesTheCeilingLineIncluded) {
  fs::create_directories(log_.parent_path());
  {
    std::ofstream old(log_, std::ios::binary);
    old << "old 0 \xff\n";  // a damaged byte costs that character, not the history
    // Together with "old 0" this fills the log to exactly LOG_LINES, so the next sample must push
    // out one line.
    for (int i = 1; i < LOG_LINES; ++i) old << "old " << i << "\n";
  }
  rss = 100 * MB;
  auto watchdog = make(GIB);
  watchdog->tick();
  std::vector<std::string> lines = read_lines(log_);
  ASSERT_EQ(lines.size(), 720u);
  EXPECT_EQ(lines.front(), "old 1");
  EXPECT_TRUE(lines.back().find("rss=   100.0 MB") != std::string::npos) << lines.back();

  // This sample writes two lines, its own and the LIMIT line, so "old 1" and "old 2" both go and
  // "old 3" comes first.
  rss = 2 * GIB;
  watchdog->tick();
  lines = read_lines(log_);
  ASSERT_EQ(lines.size(), 720u);
  EXPECT_EQ(lines.front(), "old 3");
  EXPECT_TRUE(lines[718].find("rss=  2048.0 MB") != std::string::npos) << lines[718];
  EXPECT_EQ(lines[719], "LIMIT 1.0 GB exceeded -- quitting to protect the system");
  EXPECT_TRUE(read_file(log_).ends_with("system\n"));

  fs::remove(log_);
  {
    std::ofstream old(log_, std::ios::binary);
    // The last line has no newline at its end; the new sample must still start a line of its own
    // and not run on from "old 1".
    old << "old 0 \xff\nold 1";
  }
  rss = 100 * MB;
  watchdog->tick();
  lines = read_lines(log_);
  ASSERT_EQ(lines.size(), 3u);
  // The invalid byte comes back as U+FFFD, which is these three bytes in UTF-8.
  EXPECT_EQ(lines[0], "old 0 \xef\xbf\xbd");
  EXPECT_EQ(lines[1], "old 1");
}

TEST_F(Watchdog, ALogThatCannotBeWrittenCostsOnlyTheSample) {
  const auto blocked_by_file = [this] {
    std::ofstream(dir_ / "data");  // the log's folder is a file
  };
  // Here the folder exists but the log's own path is a directory, so opening it for writing fails
  // instead.
  const auto log_is_a_folder = [this] { fs::create_directories(log_); };
  for (const auto& block :
       {std::function<void()>(blocked_by_file), std::function<void()>(log_is_a_folder)}) {
    fs::remove_all(dir_ / "data");
    block();
    crossings.clear();
    rss = 100 * MB;
    auto watchdog = make(GIB);
    rss = 2 * GIB;
    watchdog->start();
    watchdog->tick();
    // The crossing is reported once although neither sample could be logged: the ceiling must not
    // depend on the disk.
    EXPECT_EQ(crossings, std::vector<std::uint64_t>{2 * GIB});
    EXPECT_FALSE(fs::is_regular_file(log_));
  }
}

TEST_F(Watchdog, TheTimerTakesASampleEveryInterval) {
  rss = 100 * MB;
  auto watchdog = make(0, 0.02);
  watchdog->start();
  EXPECT_EQ(read_lines(log_).size(), 1u);
  // Waiting runs the event loop, which lets the 20 ms timer fire; three lines mean the sample from
  // start() and two from the timer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return read_lines(log_).size() >= 3; }, 5000));
  watchdog->stop();
  EXPECT_FALSE(watchdog->timer().isActive());
}

// The whole road above the ceiling as the program takes it: the note, then a quit that the
// running event loop carries out, with the ordinary shut-down once. The ceiling is crossed by
// the very first sample, before the loop runs, and an open window that only hides when it is
// closed (the side panel does) must not hold the quit up.
TEST_F(Watchdog, AboveTheCeilingTheNoteIsLeftAndTheApplicationQuitsOnce) {
  const fs::path note = dir_ / "memory-crash.txt";
  std::ofstream(note) << "an earlier note\n";

  // Qt 6's quit() asks open windows to close and is called off when one ignores the event, which
  // is what this window does.
  struct HidesOnClose : QWidget {
    void closeEvent(QCloseEvent* event) override {
      event->ignore();
      hide();
    }
  } panel;
  panel.show();

  // Context for the connection and the time-out: both end with it, so neither can touch shutdowns
  // or stop a later test's loop after this one returns.
  QObject guard;
  int shutdowns = 0;
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, &guard, [&] { ++shutdowns; });
  // If the quit gets lost, this ends the loop with 99, and the test fails instead of hanging.
  QTimer::singleShot(15000, &guard, [] { QCoreApplication::exit(99); });

  rss = 100 * MB;
  MemoryWatchdog watchdog(
      memory_ceiling(8), log_,
      [&](std::uint64_t over) { quit_over_limit(over, 8, note, local(9, 30, 5)); }, 0.01, nullptr,
      [this] { return rss; }, [this] { return now; });
  rss = 9 * GIB;
  // The callback runs inside this call, before exec(). An exit() issued now would have no effect,
  // so the quit has to wait in the event queue until the loop starts.
  watchdog.start();
  EXPECT_EQ(QApplication::exec(), 0);
  watchdog.stop();

  EXPECT_EQ(shutdowns, 1);
  // The whole file is compared, so the earlier note must have been replaced. Its time is the one
  // passed to quit_over_limit, not the watchdog's 08:00.
  EXPECT_EQ(read_file(note),
            "2026-12-14 09:30:05\n"
            "Pellwyn quit itself at 9.0 GB resident, over the 8 GB ceiling (memory_limit_gb in "
            "config.json). See memory.log for the climb.\n");
  const auto lines = read_lines(log_);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("LIMIT"); }),
            1);
}

TEST(MemoryCrashNote, NamesTheConfiguredCeilingWithoutDecimals) {
  // Halves round to the even number, so 2.5 becomes 2 while 3.5 becomes 4.
  const std::pair<Json, std::string> cases[] = {{8, "over the 8 GB ceiling"},
                                                {2.5, "over the 2 GB ceiling"},
                                                {3.5, "over the 4 GB ceiling"},
                                                {0.75, "over the 1 GB ceiling"}};
  for (const auto& [limit_gb, phrase] : cases) {
    // 300 MB is about 0.29 of a GB, so the size prints as 3.3.
    const std::string note = memory_crash_note(local(1, 2, 3), 3 * GIB + 300 * MB, limit_gb);
    EXPECT_TRUE(note.starts_with("2026-12-14 01:02:03\nPellwyn quit itself at 3.3 GB resident, "))
        << note;
    EXPECT_NE(note.find(phrase), std::string::npos) << note;
  }
}

TEST(MemoryCrashNote, AnUnwritableNoteStillQuits) {
  QObject guard;
  QTimer::singleShot(15000, &guard, [] { QCoreApplication::exit(99); });
  // The folder does not exist, so the note cannot be written; the quit must be queued all the same
  // for exec() to return 0.
  quit_over_limit(9 * GIB, 8, "/nonexistent-folder/memory-crash.txt");
  EXPECT_EQ(QApplication::exec(), 0);
}

}  // namespace
}  // namespace pellwyn::app
