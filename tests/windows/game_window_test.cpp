#include "platform/windows/game_window.h"

#include <gtest/gtest.h>

#include "platform/windows/window_capture.h"
#include "win32_test_util.h"

using namespace pellwyn;
using pellwyn::test::StandIn;
using pellwyn::test::TestWindow;

namespace {

POINT client_origin(HWND hwnd) {
  POINT p{0, 0};
  ClientToScreen(hwnd, &p);
  return p;
}

std::filesystem::path stand_in_exe() { return test::program_dir() / PELLWYN_STAND_IN; }

}  // namespace

TEST(GameWindow, TitleAndExecutableRules) {
  struct Case {
    const char* title;
    const char* exe;
    bool match;
  };
  const Case cases[] = {
      {"MTGA", "", true},
      {"MTG Arena", "other.exe", true},
      {"MTG Arena - Premier Draft", "", true},
      {"mtga", "", false},
      {"The MTGA", "", false},
      {"Unity launcher", "MTGA.exe", true},
      {"Unity launcher", "mtga.EXE", true},
      {"", "MTGA.exe", false},
      {"Unity launcher", "MTGA.exe.bak", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(windows::is_arena_window(c.title, c.exe), c.match) << c.title << " / " << c.exe;
}

// The stand-in plays the game in a process of its own: found by title with its client area in
// screen coordinates, and (on Windows) read through PrintWindow pixel for pixel.
TEST(GameWindow, FindsAndCapturesTheGameProcess) {
  StandIn game(stand_in_exe(), L"MTGA", 120, 90, 640, 400);
  ASSERT_TRUE(game.hwnd());
  const auto found = windows::find_arena();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->hwnd, game.hwnd());
  EXPECT_EQ(found->title, "MTGA");
  const POINT origin = client_origin(game.hwnd());
  EXPECT_EQ(found->left, origin.x);
  EXPECT_EQ(found->top, origin.y);
  EXPECT_EQ(found->width, 640);
  EXPECT_EQ(found->height, 400);

  const auto frame = windows::capture_window(game.hwnd());
  if (test::running_on_wine()) {
    // Wine cannot print another process's window (the device context does not cross over): the
    // frame is flat, and the program falls back to reading the screen region.
    EXPECT_FALSE(frame);
    return;
  }
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->width, 640);
  ASSERT_EQ(frame->height, 400);
  EXPECT_EQ(frame->left, origin.x);
  EXPECT_EQ(frame->top, origin.y);
  int wrong = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) {
      const auto want = test::pattern_pixel(x, y);
      const std::uint8_t* got = &frame->rgb[(std::size_t(y) * 640 + std::size_t(x)) * 3];
      wrong += got[0] != want[0] || got[1] != want[1] || got[2] != want[2];
    }
  EXPECT_EQ(wrong, 0);
}

TEST(GameWindow, FirstInWindowOrderWins) {
  TestWindow arena(L"MTG Arena", 10, 10, 400, 300);
  TestWindow mtga(L"MTGA", 30, 30, 500, 300);
  for (HWND top : {arena.hwnd(), mtga.hwnd(), arena.hwnd()}) {
    SetWindowPos(top, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    const auto found = windows::find_arena();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->hwnd, top);
  }
}

// The first match decides: too small, and the game counts as absent even with a larger one
// further down.
TEST(GameWindow, SmallFirstMatchMeansAbsent) {
  TestWindow large(L"MTG Arena", 10, 10, 800, 600);
  for (const auto& [width, found] : {std::pair{199, false}, std::pair{200, true}}) {
    TestWindow small(L"MTGA", 40, 40, width, 300);
    SetWindowPos(small.hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    const auto result = windows::find_arena();
    EXPECT_EQ(result.has_value(), found) << width;
    if (result) {
      EXPECT_EQ(result->hwnd, small.hwnd());
    }
  }
}

// A window of the game's executable is taken whatever its title, but not with no title.
TEST(GameWindow, GameExecutableWithATitle) {
  test::TempDir dir(L"exe-rule");
  const auto exe = dir.path() / L"MTGA.exe";
  std::filesystem::copy_file(stand_in_exe(), exe);
  {
    StandIn untitled(exe, L"", 10, 10, 400, 300);
    ASSERT_TRUE(untitled.hwnd());
    EXPECT_FALSE(windows::find_arena());
  }
  StandIn game(exe, L"Unity", 10, 10, 400, 300);
  ASSERT_TRUE(game.hwnd());
  EXPECT_EQ(windows::window_exe_name(game.hwnd()), "MTGA.exe");
  const auto found = windows::find_arena();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->hwnd, game.hwnd());
}

TEST(GameWindow, DiagnosticsNameTheGameLikeWindows) {
  TestWindow arena(L"MTG Arena", 10, 10, 300, 200);
  TestWindow other(L"Notes", 20, 20, 300, 200);
  const auto lines = windows::window_diagnostics();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].first, "windows");
  EXPECT_EQ(lines[1], (std::pair<std::string, std::string>{"arena-ish", "MTG Arena"}));
  EXPECT_EQ(lines[2].first, "foreground");
}
