/*
 * Runs the diagnose, smoke test and capture test commands against a fake system and compares their
 * reports as text. A DiagnosticsEnv gives each command the fake backend, one string stream for
 * both output and errors, a fixed clock and a pause that just counts, so dates are predictable and
 * waiting for the game takes no real time. The fixture moves the data directory and the home
 * directory into a fresh temporary folder, where a test lays out files, config and backend answers
 * before it calls a command. The fixture starts afresh between tests but not between the cases of
 * one test, so the loops put back by hand whatever their cases depend on.
 */
#include "app/diagnostics.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/report_text.h"
#include "core/config.h"
#include "data/scryfall.h"
#include "support/fake_backend.h"
#include "support/fake_services.h"
#include "support/frame_gen.h"
#include "ui/ui_test_app.h"
#include "vision/autocal.h"
#include "vision/phash.h"

namespace pellwyn::app {
namespace {

namespace fs = std::filesystem;
using platform::ArenaWindow;
using std::chrono::system_clock;

// A system as the reports see it: its own report lines, a game window that may come to the
// front only after a few looks, and a reason for a refused window capture.
class ReportBackend : public testing::FakeBackend {
 public:
  // Counts the look before anything else, so a failing search is counted too. Queued answers are
  // used up first, one per call, and an empty optional in the queue means that the window was not
  // found on that look. Once the queue is empty, each call returns arena.
  std::optional<ArenaWindow> find_arena() override {
    ++looks;
    if (search_fails) throw std::runtime_error("window list unavailable");
    if (!sequence.empty()) {
      auto next = sequence.front();
      sequence.pop_front();
      return next;
    }
    return arena;
  }
  platform::InfoLines diagnostics() override { return info; }
  platform::InfoLines window_probe(QWidget*) override { return probe_info; }
  std::optional<std::string> last_capture_error() const override { return capture_error; }
  void set_dpi_aware() override { ++dpi_declarations; }

  int looks = 0;
  int dpi_declarations = 0;
  bool search_fails = false;
  std::deque<std::optional<ArenaWindow>> sequence;  // answers before `arena` is given
  // A case that sets neither list gets these defaults, which the report prints as "platform :
  // unsupported" and "probe platform  : unsupported".
  platform::InfoLines info = {{"platform", "unsupported"}};
  platform::InfoLines probe_info = {{"platform", "unsupported"}};
  // The capture test prints this reason after "NOT readable --" when the window gives no picture.
  std::optional<std::string> capture_error;
};

// Builds the instant from local time, so the report prints the same date and hour in whatever time
// zone the tests run.
system_clock::time_point noon() {
  const QDateTime when(QDate(2026, 12, 14), QTime(12, 0, 5), Qt::LocalTime);
  return system_clock::time_point(std::chrono::milliseconds(when.toMSecsSinceEpoch()));
}
// The printed form of noon(); the two have to be changed together.
const std::string NOON = "2026-12-14 12:00:05";

// Binary mode keeps line ends as they are on disk, so comparisons are exact. A file that cannot be
// opened reads as empty text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Both ends are included: first 3 and last 10 give eight lines. The indent goes in front of the
// stem, to match the way a report sets notes below their heading.
std::vector<std::string> numbered(const std::string& stem, int first, int last,
                                  const std::string& indent = "") {
  std::vector<std::string> lines;
  for (int i = first; i <= last; ++i) lines.push_back(indent + stem + std::to_string(i));
  return lines;
}

// Ends the last line with a newline as well, as the report files do; an empty list gives empty
// text.
std::string lines_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// A temporary data directory and home, a config.json whose log is a file the test controls,
// and the fake system; what a command prints is collected.
class Diagnostics : public ::testing::Test {
 public:
  void SetUp() override {
    data::set_scryfall_spacing(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    char pattern[] = "/tmp/pellwyn-diag-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the pattern is a writable array and
    // not a string literal.
    dir_ = mkdtemp(pattern);
    // Read before HOME is replaced below, so that TearDown can put it back.
    if (const char* home = std::getenv("HOME")) home_ = home;
    // Both variables must be set before set_config runs, since it loads and saves the config in
    // the directory they lead to. Otherwise the tests would change the settings of the account
    // they run under.
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    setenv("HOME", (dir_ / "home").c_str(), 1);
    data_ = dir_ / "Pellwyn";
    set_config("log_path", path_text(player_log()));
    env.backend = &backend;
    env.out = &out;
    // Output and errors share one stream, so the prompt and the report lines end up in a single
    // string in the order they were printed.
    env.err = &out;
    env.now = noon;
    // Stands in for the wait between two looks at the game window; the count shows how often a
    // command would have waited.
    env.pause = [this] { ++pauses; };
  }
  void TearDown() override {
    fs::remove_all(dir_);
    unsetenv("XDG_DATA_HOME");
    if (home_) setenv("HOME", home_->c_str(), 1);
  }

  // Loads the whole config, changes one key and saves it again, so successive calls add up: a case
  // can set vision_enabled and then click_through and keep both.
  void set_config(const std::string& key, const Json& value) {
    Json cfg = config::load_config();
    cfg[key] = value;
    config::save_config(cfg);
  }
  fs::path player_log() const { return dir_ / "Player.log"; }
  // Without a name this is the directory itself. The empty name needs its own branch because
  // joining an empty path would add a trailing separator, and the report prints none.
  std::string data(const std::string& name = "") const {
    return path_text(name.empty() ? data_ : data_ / name);
  }
  // Creates the parent directories first, so a test can write into the data directory or its cache
  // before a command has made them. An existing file is replaced.
  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // dir_ is the temporary root and holds the game log and the home directory; data_ is the Pellwyn
  // directory inside it, where the commands keep their files.
  fs::path dir_, data_;
  std::optional<std::string> home_;
  ReportBackend backend;
  std::ostringstream out;
  DiagnosticsEnv env;
  int pauses = 0;
};

// GAME_TEXT below is this same window as the report prints it, so a change to one needs the same
// change in the other.
const ArenaWindow GAME{4242, 10, 20, 1920, 1080, true, "MTGA"};
const std::string GAME_TEXT =
    "ArenaWindow(hwnd=4242, left=10, top=20, width=1920, height=1080, focused=True, "
    "title='MTGA')";

// Declared ahead because a case's setup function takes the fixture by reference. Those functions
// reach the members from outside, which is why the fixture keeps them public.
class Diagnose;
struct DiagnoseCase {
  std::string name;
  std::function<void(Diagnose&)> setup;
  std::vector<std::string> lines;  // after the first line, import lines left out
};

class Diagnose : public Diagnostics {};

TEST_F(Diagnose, ReportsWhatTheOverlayCanSee) {
  const std::string log_path = path_text(player_log());
  // Where the report looks when log_path is empty or the config was damaged. It lies under the
  // HOME that the fixture sets.
  const std::string default_log =
      path_text(dir_ / "home/.config/unity3d/Wizards Of The Coast/MTGA/Player.log");
  const DiagnoseCase cases[] = {
      {"everything in place",
       [](Diagnose& t) {
         std::ofstream(t.player_log(), std::ios::binary) << std::string(1234567, 'x');
         // The report measures age against env.now, so the file is dated 42 seconds before noon()
         // and not before the real time. This has to follow the write, which would set a new
         // modification time.
         fs::last_write_time(t.player_log(),
                             std::chrono::file_clock::from_sys(noon() - std::chrono::seconds(42)));
         t.set_config("vision_enabled", false);
         t.set_config("click_through", true);
         t.backend.info = {{"capture", "granted"}, {"screen recording", "yes"}};
         t.backend.arena = GAME;
         // The blank lines at the end, one of them made of spaces, must not count as samples: the
         // report still says 5.
         t.write(t.data_ / "memory.log", lines_text(numbered("sample ", 1, 5)) + "\n\n  \n");
         t.write(t.data_ / "vision-error.txt", lines_text(numbered("trace ", 1, 10)));
         t.backend.probe_info = {{"sharing", "none"}, {"level", "25"}};
       },
       [&] {
         // Memory notes are shortened to the first sample and the last three, here 1 and then 3, 4
         // and 5. Labels longer than the column, such as "screen recording", are printed in full.
         std::vector<std::string> l = {
             "data dir : " + data(),
             "config   : " + data("config.json") + "  vision_enabled=False  click_through=True",
             "log path : " + log_path + "  size=1,234,567  last written 42s ago",
             "capture  : granted",
             "screen recording: yes",
             "arena    : " + GAME_TEXT,
             "memory   : 5 samples in memory.log",
             "           sample 1",
             "           sample 3",
             "           sample 4",
             "           sample 5",
             "vision   : the vision loop STOPPED in an earlier run --"};
         // Of the ten trace lines the report keeps the last eight, so 1 and 2 are dropped.
         for (auto& line : numbered("trace ", 3, 10, "           ")) l.push_back(line);
         for (auto line :
              {"probe sharing   : none", "probe level     : 25", "probe applied   : True"})
           l.push_back(line);
         return l;
       }()},
      {"the default log path, a search that fails, short notes, no capture exclusion",
       [](Diagnose& t) {
         t.set_config("log_path", "");
         t.backend.search_fails = true;
         // With two samples the first is also among the last three, so the report prints it twice.
         t.write(t.data_ / "memory.log", "first\nsecond\n");
         // Mixes Windows and Unix line ends and has no newline at the end. The report must show
         // three clean lines and keep the inner indent of the second.
         t.write(t.data_ / "vision-error.txt", "Traceback\r\n  in grab\r\nValueError: bad frame");
         // The probe tries to apply the capture exclusion; with this refused, its last line reads
         // "probe applied   : False".
         t.backend.capture_exclusion = false;
       },
       {"data dir : " + data(),
        "config   : " + data("config.json") + "  vision_enabled=True  click_through=False",
        "log path : " + default_log + "  MISSING -- is Arena installed, and has it run once?",
        "platform : unsupported", "arena    : error: window list unavailable",
        "memory   : 2 samples in memory.log", "           first", "           first",
        "           second", "vision   : the vision loop STOPPED in an earlier run --",
        "           Traceback", "             in grab", "           ValueError: bad frame",
        "probe platform  : unsupported", "probe applied   : False"}},
      {"a damaged config.json, set aside on this load",
       [](Diagnose& t) { t.write(t.data_ / "config.json", "{\"log_path\": \"/games/Pla"); },
       {"data dir : " + data(),
        "config   : " + data("config.json") + "  vision_enabled=True  click_through=False",
        "config   : DAMAGED -- a config.json that could not be read was kept as " +
            data("config.json.damaged") + "; the defaults took its place",
        "log path : " + default_log + "  MISSING -- is Arena installed, and has it run once?",
        "platform : unsupported", "arena    : NOT FOUND", "memory   : no memory.log yet",
        "vision   : no recorded failure", "probe platform  : unsupported",
        "probe applied   : True"}},
      {"no game, no log, no notes",
       [](Diagnose&) {},
       {"data dir : " + data(),
        "config   : " + data("config.json") + "  vision_enabled=True  click_through=False",
        "log path : " + log_path + "  MISSING -- is Arena installed, and has it run once?",
        "platform : unsupported", "arena    : NOT FOUND", "memory   : no memory.log yet",
        "vision   : no recorded failure", "probe platform  : unsupported",
        "probe applied   : True"}},
  };
  // Everything the report reads is removed before a case sets up its own files, since a memory.log
  // or Player.log from the case before would turn up in the next report.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(data_ / "memory.log");
    fs::remove(data_ / "vision-error.txt");
    fs::remove(data_ / "diagnose.txt");
    fs::remove(player_log());
    // Deleting the config before set_config also drops keys that an earlier case changed, so
    // vision_enabled and click_through are back at their defaults.
    fs::remove(data_ / "config.json");
    fs::remove(data_ / "config.json.damaged");
    set_config("log_path", log_path);
    // Assigned over the old object rather than created anew, because env.backend keeps pointing at
    // this member.
    backend = ReportBackend();
    out.str("");
    c.setup(*this);

    EXPECT_EQ(diagnose(env), 0);
    std::vector<std::string> printed = split_lines(out.str());
    ASSERT_GE(printed.size(), 3u);
    // The closing line is printed after the report and is not part of the file, so it is taken off
    // before the two are compared.
    EXPECT_EQ(printed.back(), "(written to " + data("diagnose.txt") + ")");
    printed.pop_back();
    EXPECT_EQ(read_file(data_ / "diagnose.txt"), lines_text(printed));

    // The middle of the first line is left unchecked; the program and platform at its start and
    // the clock at its end are fixed.
    EXPECT_TRUE(printed.front().starts_with("Pellwyn " + config::APP_VERSION + " on " +
                                            platform::name() + "/" + platform::arch() + "  "))
        << printed.front();
    EXPECT_TRUE(printed.front().ends_with("  " + NOON)) << printed.front();
    // Import lines carry the versions of the installed libraries, so they are split off from the
    // lines compared exactly. Of these just the first is checked, and only up to the major version
    // of QtGui.
    std::vector<std::string> rest, imports;
    for (std::size_t i = 1; i < printed.size(); ++i)
      (printed[i].starts_with("import   : ") ? imports : rest).push_back(printed[i]);
    EXPECT_EQ(rest, c.lines);
    ASSERT_FALSE(imports.empty());
    EXPECT_TRUE(imports.front().starts_with("import   : QtGui 6.")) << imports.front();
    // The libraries come right after the game window.
    const auto arena_at = std::find_if(printed.begin(), printed.end(),
                                       [](const auto& l) { return l.starts_with("arena    : "); });
    ASSERT_NE(arena_at, printed.end());
    EXPECT_EQ(*(arena_at + 1), imports.front());
  }
}

TEST_F(Diagnostics, ADataDirectoryThatCannotBeWrittenStillGivesTheReport) {
  fs::remove_all(data_);
  // A regular file in place of the directory blocks both reading and writing below it, even for a
  // root user, whom permission bits would not stop.
  write(data_, "a file where the data directory should be");
  EXPECT_EQ(diagnose(env), 0);
  const std::vector<std::string> printed = split_lines(out.str());
  // Compares beginnings only, so a check can leave out the part of a line that it does not care
  // about.
  const auto has = [&](const std::string& prefix) {
    return std::any_of(printed.begin(), printed.end(),
                       [&](const auto& l) { return l.starts_with(prefix); });
  };
  // The configuration reads as its defaults.
  EXPECT_TRUE(
      has("config   : " + data("config.json") + "  vision_enabled=True  click_through=False"))
      << out.str();
  // The log_path stored by SetUp went away with the directory, so the report falls back to the
  // default below the home directory.
  EXPECT_TRUE(has("log path : " + path_text(dir_ / "home/.config/unity3d")));
  EXPECT_TRUE(has("memory   : no memory.log yet"));
  EXPECT_TRUE(has("probe applied   : True"));
  // Nothing was saved, so the closing line that names the report file must be absent.
  EXPECT_FALSE(has("(written to"));
  EXPECT_EQ(read_file(data_), "a file where the data directory should be");
}

// The reports give window rectangles in the same pixels as the running overlay, which declares
// itself DPI-aware before its first window; so do they, whether the game is there or not.
TEST_F(Diagnostics, ReportsMeasureInThePixelsOfTheRunningOverlay) {
  const std::pair<const char*, int (*)(const DiagnosticsEnv&)> commands[] = {
      {"--diagnose", diagnose}, {"--capture-test", capture_test}};
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    backend.dpi_declarations = 0;
    // The status is left unchecked because it differs: no game window is set, so diagnose returns
    // 0 and capture_test returns 1.
    command(env);
    EXPECT_EQ(backend.dpi_declarations, 1);
  }
}

TEST_F(Diagnostics, SmokeTestPrintsOneLine) {
  EXPECT_EQ(smoke_test(env), 0);
  const std::string line = out.str();
  const std::string head = "smoke ok: Pellwyn " + config::APP_VERSION + " on " + platform::name() +
                           "/" + platform::arch() + " backend=generic font=";
  EXPECT_TRUE(line.starts_with(head)) << line;
  EXPECT_TRUE(line.ends_with(" qt=n/a\n")) << line;
  // font={family} {runtime}: the family may hold spaces, the runtime is one key=value pair.
  const std::string middle = line.substr(head.size(), line.size() - head.size() - 8);
  // The 8 taken off above is the length of " qt=n/a" with its leading space and the newline.
  // Splitting at the last space keeps a font family of several words in one piece.
  const std::string runtime = middle.substr(middle.rfind(' ') + 1);
  EXPECT_NE(runtime.find('='), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
}

// --- the capture test --------------------------------------------------------------------

const std::string PROMPT =
    "Switch to Arena now, with a pack on screen, and stay there. Waiting up to 90 s for it to be "
    "in front...";

// The position is the window's place on the screen. The size comes from the image, so the
// rectangle and the pixels cannot disagree.
platform::WindowCapture shot(const QImage& image, int left, int top) {
  return {image.convertToFormat(QImage::Format_RGB888), {left, top, image.width(), image.height()}};
}

class CaptureTest : public Diagnostics {
 protected:
  std::string head() const {
    return "capture test on " + platform::name() + "/" + platform::arch() + "  " + NOON;
  }
  // The report as printed: the prompt, then its lines.
  void expect_printed(const std::vector<std::string>& lines) {
    // The prompt is printed but not saved: diagnose-capture.txt is compared with the lines alone.
    EXPECT_EQ(out.str(), PROMPT + "\n" + lines_text(lines));
  }
};

TEST_F(CaptureTest, AFrameOfThePackIsSavedAndRead) {
  testgen::FrameSpec wanted;
  wanted.width = 1280;
  wanted.height = 720;
  wanted.cards = 12;
  const testgen::DraftFrame pack = testgen::draw_draft_frame(wanted);
  ArenaWindow game{77, 100, 50, 1280, 720, false, "MTGA"};
  // Look one finds nothing, look two finds the window behind others, and look three falls through
  // to arena, which is in front. Three looks have two pauses between them.
  backend.sequence = {std::nullopt, game};
  // The queue already holds its own copy, so this changes just the window that is given once the
  // queue is empty.
  game.focused = true;
  backend.arena = game;
  // Two results, since the report speaks of the window's picture twice: in the frame line and in
  // the window line.
  backend.window_results = {shot(pack.image, 100, 50), shot(pack.image, 100, 50)};

  EXPECT_EQ(capture_test(env), 0);
  EXPECT_EQ(backend.looks, 3);
  EXPECT_EQ(pauses, 2);
  std::vector<std::string> lines = {
      head(),
      "arena    : ArenaWindow(hwnd=77, left=100, top=50, width=1280, height=720, focused=True, "
      "title='MTGA')",
      "frame    : 1280x720 px in 0.00s, via window, rect=(100, 50, 1280, 720)",
      "saved    : " + data("diagnose-frame.png"),
      "window   : readable, 1280x720 px, rect=(100, 50, 1280, 720)",
      "--- art hashing ---",
      "phash    : present",
      "sets     : cached none",
      "slots    : 12 card rectangles found (asked for 12)"};
  // The expected slots come from the same detector run on the generated frame. This checks that
  // the report hands over the right pixels and size, not how accurate the detector is.
  const auto found = vision::detect_slots(pack.frame, 12);
  ASSERT_TRUE(found);
  for (std::size_t i = 0; i < found->size(); ++i) {
    // Rectangles are measured within the 1280 by 720 frame; the window's offset of 100, 50 is not
    // added.
    const auto r = (*found)[i].pixel_rect(1280, 720);
    lines.push_back("  slot " + std::string(i < 10 ? " " : "") + std::to_string(i) +
                    ": x=" + std::to_string(r.x) + " y=" + std::to_string(r.y) +
                    " w=" + std::to_string(r.w) + " h=" + std::to_string(r.h));
  }
  lines.push_back("cache    : " + data("cache") + " (0 files)");
  expect_printed(lines);
  EXPECT_EQ(read_file(data_ / "diagnose-capture.txt"), lines_text(lines));
  const QImage saved(QString::fromStdString(data("diagnose-frame.png")));
  // PNG loses nothing, so the saved picture can be compared pixel by pixel. The conversion is
  // there because a loaded image may have another pixel format, which would make the comparison
  // fail.
  EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB888), pack.image);
}

TEST_F(CaptureTest, AWindowThatNeverComesToTheFrontIsCapturedFromTheScreen) {
  const ArenaWindow game{9, 300, 200, 320, 180, false, "MTGA"};
  backend.arena = game;
  // Both window captures fail, so the frame has to come from the screen region and the window line
  // gives capture_error as its reason.
  backend.window_results = {std::nullopt, std::nullopt};
  backend.capture_error = "the window is on another Space";
  backend.region_offered = true;
  // An even grey has no edges to take for cards, which leads to the "NONE" answer in the slots
  // line.
  QImage grey(320, 180, QImage::Format_RGB888);
  grey.fill(QColor(90, 90, 90));
  backend.region_result = grey;
  // Files are created from f19 down to f00, so a listing in name order cannot come from the order
  // of creation. Each size is the number in the name times 1000, which ties a size to its file.
  for (int i = 0; i < 20; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.bin", 19 - i);
    write(data_ / "cache" / name, std::string(1000 * (19 - i), 'b'));
  }

  EXPECT_EQ(capture_test(env), 0);
  // The test gives up after 180 looks. Pauses lie between looks and none follows the last, which
  // makes 179.
  EXPECT_EQ(backend.looks, 180);
  EXPECT_EQ(pauses, 179);
  std::vector<std::string> lines = {
      head(),
      "arena    : ArenaWindow(hwnd=9, left=300, top=200, width=320, height=180, focused=False, "
      "title='MTGA')",
      "note     : Arena never came to the front; capturing anyway",
      "frame    : 320x180 px in 0.00s, via screen region, rect=(300, 200, 320, 180)",
      "saved    : " + data("diagnose-frame.png"),
      "window   : NOT readable -- the window is on another Space",
      "--- art hashing ---",
      "phash    : present",
      "sets     : cached none",
      "slots    : NONE -- the card finder rejected this frame at every pack size",
      "cache    : " + data("cache") + " (20 files)",
      "  f00.bin  0 bytes",
      "  f01.bin  1,000 bytes"};
  // The heading counts all 20 files, but the listing stops after twelve names, f00 to f11. The
  // first two are written out above, as the ",000" pattern would not fit the empty f00.
  for (int i = 2; i < 12; ++i)
    lines.push_back("  f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bin  " +
                    std::to_string(i) + ",000 bytes");
  expect_printed(lines);
  EXPECT_EQ(read_file(data_ / "diagnose-capture.txt"), lines_text(lines));
}

TEST_F(CaptureTest, NoWindowOrNoFrameEndsTheTestWithStatusOne) {
  struct Case {
    std::string name;
    std::optional<ArenaWindow> game;
    std::vector<std::string> last_lines;
  };
  // Already in front, so the report has no note about waiting. Its case prepares no picture of the
  // window or the screen, so both ways of capturing come back empty.
  const ArenaWindow game{5, 0, 0, 640, 360, true, "MTGA"};
  const Case cases[] = {
      {"no game window", std::nullopt, {"arena    : NOT FOUND"}},
      {"neither the window nor the screen readable",
       game,
       {"arena    : ArenaWindow(hwnd=5, left=0, top=0, width=640, height=360, focused=True, "
        "title='MTGA')",
        "frame    : NONE -- neither the window nor the screen could be read"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    backend = ReportBackend();
    backend.arena = c.game;
    out.str("");
    EXPECT_EQ(capture_test(env), 1);
    std::vector<std::string> lines = {head()};
    lines.insert(lines.end(), c.last_lines.begin(), c.last_lines.end());
    expect_printed(lines);
    // A test that ends early leaves no files: the lines are printed but neither the report nor a
    // frame is saved.
    EXPECT_FALSE(fs::exists(data_ / "diagnose-capture.txt"));
    EXPECT_FALSE(fs::exists(data_ / "diagnose-frame.png"));
  }
}

// The art-hash check on the newest cached set, against a loopback Scryfall and image host.
TEST_F(CaptureTest, TheArtHashIsCheckedOnTheFirstCardWithArt) {
  test::FakeServices cards;
  env.catalog_sources = {cards.base(), "", cards.base()};
  // A card without art has no image_uris key at all, rather than one with an empty address.
  const auto row = [&](int id, std::optional<std::string> image) {
    Json r = {{"object", "card"},   {"name", "Card " + std::to_string(id)},
              {"set", "tst"},       {"arena_id", id},
              {"rarity", "common"}, {"type_line", "Creature — Bear"}};
    if (image) r["image_uris"] = {{"normal", cards.url("/img/" + *image)}};
    return r;
  };
  const std::string art = test::png_bytes(5);
  // The expected hash goes through the same steps of decoding, greying and hashing; the report
  // shows its first 12 hex digits.
  const std::string hash12 =
      vision::to_hex(vision::phash(vision::to_grey(*vision::decode_rgb(art)))).substr(0, 12);
  const std::string art_url = cards.url("/img/a1");
  struct Case {
    std::string name;
    std::vector<bool> with_art;  // per card 100, 101, ...
    // What the server answers for "a1", the one image that every card with art points to.
    test::Canned image;
    std::vector<std::string> lines;  // after the catalog line
  };
  // In the first case card 100 has no art, so the check moves on to 101, and it stops there
  // without trying 102. When the check fails, the report gives a short reason and then the full
  // type of the exception on a line of its own.
  const Case cases[] = {
      {"hashed",
       {false, true, true},
       {200, art, "image/png"},
       {"hash test: 'Card 101' -> 120x168 art, phash " + hash12 + "... in 0.00s  OK"}},
      {"the image is gone",
       {false, true},
       {404, "gone", "text/plain"},
       {"hash test: FAILED -- HttpError: HTTP 404",
        "           pellwyn::net::HttpError: HTTP 404"}},
      {"not an image",
       {true},
       {200, "<html></html>", "text/html"},
       {"hash test: FAILED -- runtime_error: the art at " + art_url + " is not an image",
        "           std::runtime_error: the art at " + art_url + " is not an image"}},
      {"no card with art",
       {false, false},
       {},
       {"hash test: no card has an art uri -- the catalog was built without printings"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the catalog cached by the case before could be used again, and the new rows
    // would not be seen.
    fs::remove_all(data_ / "cache");
    fs::create_directories(data_ / "cache");
    Json rows = Json::array();
    for (std::size_t i = 0; i < c.with_art.size(); ++i)
      rows.push_back(
          row(100 + int(i), c.with_art[i] ? std::optional<std::string>("a1") : std::nullopt));
    {
      // The lock keeps the server from answering out of tables that are half changed.
      std::lock_guard lock(cards.mutex);
      cards.search_pages["tst"] = {rows};
      cards.images["a1"] = c.image;
    }
    data::Catalog(env.catalog_sources).ensure("TST", "QuickDraft");  // leaves the cached set
    // Adds a second cached set, written later than TST. It comes first in the list of sets, which
    // is by name, yet the catalog line is still about TST.
    write(data_ / "cache" / "scryfall3_AAA.json", "[]");
    backend = ReportBackend();
    backend.arena = ArenaWindow{1, 0, 0, 64, 48, true, "MTGA"};
    QImage grey(64, 48, QImage::Format_RGB888);
    grey.fill(Qt::gray);
    backend.window_results = {shot(grey, 0, 0), shot(grey, 0, 0)};
    out.str("");

    // A failed hash check does not fail the command: the status is 0 in each of these cases.
    EXPECT_EQ(capture_test(env), 0);
    const std::vector<std::string> printed = split_lines(out.str());
    // From here at moves forward one line at a time, with a bounds check before each step, so the
    // expected lines have to follow one another with nothing between them.
    auto at = std::find(printed.begin(), printed.end(), "sets     : cached ['AAA', 'TST']");
    ASSERT_NE(at, printed.end()) << out.str();
    ASSERT_LT(at + 1, printed.end());
    EXPECT_EQ(*++at, "catalog  : TST " + std::to_string(c.with_art.size()) +
                         " cards, 0 art hashes on disk");
    for (const auto& line : c.lines) {
      ASSERT_LT(at + 1, printed.end());
      EXPECT_EQ(*++at, line);
    }
    ASSERT_LT(at + 1, printed.end());
    // The slots line must come straight after the hash result, which shows that the check printed
    // no further lines.
    EXPECT_TRUE((at + 1)->starts_with("slots    : ")) << *(at + 1);
  }
}

}  // namespace
}  // namespace pellwyn::app
