/*
 * Pins down how the game's window is picked from the window server's listings and when it counts
 * as focused. The free functions for owner names, display checks, size, focus and rounding are
 * tested directly, and GameWindowFinder is then run over a fake server whose fields a test
 * rewrites between calls. The full listing supplies the candidate, the on-screen listing overrides
 * its rectangle, the displays decide whether that rectangle is believable, and the frontmost
 * application decides focus. The finder remembers the last good rectangle of a window number, so
 * calls on one finder depend on the ones before.
 */
#include "platform/macos/game_window.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace pellwyn::platform::macos {
namespace {

constexpr std::int64_t GAME_PID = 500, BROWSER_PID = 600, OUR_PID = 700;
const ScreenRect LAPTOP{0, 0, 1800, 1169};

// Owner, pid, title, layer and alpha are fixed, so windows built here differ only in number,
// bounds and the on-screen flag.
WindowInfo game(std::int64_t number, ScreenRect bounds, bool on_screen = true) {
  return {"MTGA", GAME_PID, number, "MTGA", 0, on_screen, 1.0, bounds};
}

// The window server as a test sets it up.
struct FakeServer : WindowServer {
  // Both listings start as valid but empty. A test that wants a failed listing has to reset the
  // optional.
  std::optional<std::vector<WindowInfo>> all = std::vector<WindowInfo>{};
  std::optional<std::vector<WindowInfo>> shown = std::vector<WindowInfo>{};
  std::vector<ScreenRect> screens{LAPTOP};
  FrontApp front{GAME_PID, "MTGA"};
  bool throws = false;

  std::optional<std::vector<WindowInfo>> all_windows() override {
    if (throws) throw std::runtime_error("window server gone");
    return all;
  }
  std::optional<std::vector<WindowInfo>> on_screen_windows() override { return shown; }
  std::vector<ScreenRect> displays() override { return screens; }
  FrontApp frontmost_app() override { return front; }
  std::int64_t own_pid() override { return OUR_PID; }
};

struct OwnerCase {
  const char* owner;
  bool game;
};

class OwnerName : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(OwnerName, IsRecognisedByTheGamesNames) {
  EXPECT_EQ(is_arena_owner(GetParam().owner), GetParam().game) << GetParam().owner;
}

// Letter case and surrounding white space don't matter, and a longer name that contains the full
// title passes. "Arena" or "Magic Arena" alone isn't enough.
INSTANTIATE_TEST_SUITE_P(
    Owners, OwnerName,
    ::testing::Values(OwnerCase{"MTGA", true}, OwnerCase{"  mtg arena\t", true},
                      OwnerCase{"Magic: The Gathering Arena", true},
                      OwnerCase{"Wizards Magic: The Gathering Arena Beta", true},
                      OwnerCase{"MTGA Helper", true}, OwnerCase{"Arena", false},
                      OwnerCase{"Pellwyn", false}, OwnerCase{"", false},
                      OwnerCase{"Magic Arena", false}));

TEST(MacGameWindow, CentreDecidesWhetherARectangleIsOnADisplay) {
  struct Case {
    ScreenRect rect;
    std::vector<ScreenRect> displays;
    bool trusted;
  };
  // The centre is left + width / 2: 1747 + 900 = 2647 lies beyond 1800, while -1800 + 900 = -900
  // is accepted only because the second display covers it.
  const Case cases[] = {
      // A full-screen game of another Space, reported beside the display: it overlaps the
      // display by 53 points, but its centre is far off.
      {{1747, 0, 1800, 1169}, {LAPTOP}, false},
      {{0, 0, 1800, 1169}, {LAPTOP}, true},
      {{-1800, 0, 1800, 1169}, {LAPTOP, {-1800, 0, 1800, 1169}}, true},
      {{900, 0, 1800, 1169}, {LAPTOP}, false},  // centre exactly on the right edge: outside
      {{899, 0, 1800, 1169}, {LAPTOP}, true},   // centre at 1798.5
      {{5000, 5000, 300, 300}, {}, true},       // no display known: nothing to check against
  };
  for (const Case& c : cases) EXPECT_EQ(centre_on_a_display(c.rect, c.displays), c.trusted);
}

TEST(MacGameWindow, LargestGameWindowOfAtLeast200PointsWins) {
  const std::vector<WindowInfo> windows{
      game(1, {0, 0, 150, 150}),                                         // splash
      {"Safari", BROWSER_PID, 2, "", 0, true, 1.0, {0, 0, 3000, 2000}},  // bigger, not the game
      game(3, {0, 0, 199, 4000}),                                        // too narrow
      game(4, {0, 0, 200, 200}),
      game(5, {0, 0, 1280, 720}),
  };
  // The minimum applies to each side and not to the area: window 3 covers 199 * 4000 = 796000
  // square points, yet window 4 with 40000 beats it once window 5 is gone. Exactly 200 is enough.
  EXPECT_EQ(largest_arena_window(windows)->number, 5);
  EXPECT_EQ(largest_arena_window({windows[0], windows[1], windows[2], windows[3]})->number, 4);
  EXPECT_FALSE(largest_arena_window({windows[0]}));
}

TEST(MacGameWindow, EqualAreasGoToALaterWindowOnlyWhenItIsOnScreen) {
  // All three windows cover 800000 square points, so only list order and the on-screen flag can
  // decide.
  const auto off = game(1, {0, 0, 1000, 800}, false);
  const auto on = game(2, {10, 10, 800, 1000}, true);
  const auto later_off = game(3, {0, 0, 1000, 800}, false);
  EXPECT_EQ(largest_arena_window({off, on})->number, 2);
  EXPECT_EQ(largest_arena_window({on, later_off})->number, 2);
  EXPECT_EQ(largest_arena_window({off, later_off})->number, 1);
}

TEST(MacGameWindow, FindsTheGameAndItsFocus) {
  FakeServer server;
  server.all = {{game(1, {0, 0, 150, 150}), game(42, {0, 25, 1800, 1144})}};
  server.shown = server.all;
  GameWindowFinder finder(server);
  EXPECT_EQ(finder.find_arena(), (ArenaWindow{42, 0, 25, 1800, 1144, true, "MTGA"}));

  // Window 1 still has the game's owner name, but at 150 by 150 it is too small to take over when
  // window 42 loses its own.
  server.all->at(1).name = "";
  server.all->at(1).owner_name = "";
  // Assigning {} empties the optional rather than storing an empty list, so from here on the
  // finder has only the full listing to go by.
  server.shown = {};
  // An owner without a name is nobody's game; a nameless window of the game takes the owner's.
  EXPECT_FALSE(finder.find_arena());
  server.all->at(1).owner_name = "MTG Arena";
  EXPECT_EQ(finder.find_arena()->title, "MTG Arena");

  server.all.reset();
  EXPECT_FALSE(finder.find_arena());
  // An exception from the window server must come out as "no game", just like a failed listing,
  // and not reach the caller.
  server.throws = true;
  EXPECT_FALSE(finder.find_arena());
}

TEST(MacGameWindow, OnScreenListingOverridesTheFullListing) {
  FakeServer server;
  server.all = {{game(42, {1747, 0, 1800, 1169})}};
  server.shown = {{game(42, {0, 0, 1800, 1169})}};
  GameWindowFinder finder(server);
  const auto found = finder.find_arena();
  EXPECT_EQ(found->left, 0);
  // The full listing's rectangle has its centre at 2647, off the display, so focus also shows that
  // the display check used the on-screen rectangle.
  EXPECT_TRUE(found->focused);
}

TEST(MacGameWindow, ShiftedRectangleFallsBackToTheLastGoodOne) {
  FakeServer server;
  server.all = {{game(42, {0, 0, 1800, 1169})}};
  server.shown = server.all;
  GameWindowFinder finder(server);
  // More than a check: this call stores the good rectangle for number 42. Without it the shifted
  // report below would have nothing to fall back on.
  ASSERT_TRUE(finder.find_arena()->focused);

  // The Space switch: the window server reports the game next to the display, once.
  server.all = {{game(42, {1747, 0, 1800, 1169})}};
  server.shown = server.all;
  const auto during = finder.find_arena();
  EXPECT_EQ(during, (ArenaWindow{42, 0, 0, 1800, 1169, true, "MTGA"}));

  // Another window number has no good rectangle yet: it stays where reported, unfocused.
  server.all = {{game(43, {1747, 0, 1800, 1169})}};
  server.shown = server.all;
  const auto other = finder.find_arena();
  EXPECT_EQ(other->left, 1747);
  EXPECT_FALSE(other->focused);
}

TEST(MacGameWindow, GameOnAnotherSpaceIsPresentButNotFocused) {
  FakeServer server;
  server.all = {{game(42, {0, 0, 1800, 1169}, false)}};
  // Finder is frontmost and has an ordinary window on this desktop, so the game is still found,
  // from the full listing, but isn't in front.
  server.shown = {{{"Finder", BROWSER_PID, 7, "", 0, true, 1.0, {0, 0, 900, 600}}}};
  server.front = {BROWSER_PID, "Finder"};
  GameWindowFinder finder(server);
  const auto found = finder.find_arena();
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->focused);
}

TEST(MacGameWindow, GameIsInFrontUnlessTheFrontmostAppHasAnOrdinaryWindowShown) {
  const WindowInfo browser{"Safari", BROWSER_PID, 7, "", 0, true, 1.0, {0, 0, 900, 600}};
  // This window and the next each fail one condition for an ordinary window: the first is big
  // enough but on layer 25, the second is on layer 0 but only 199 points wide.
  const WindowInfo menu_bar{"Safari", BROWSER_PID, 8, "", 25, true, 1.0, {0, 0, 1800, 600}};
  const WindowInfo small{"Safari", BROWSER_PID, 9, "", 0, true, 1.0, {0, 0, 199, 600}};
  struct Case {
    std::int64_t front;
    std::vector<WindowInfo> shown;
    bool in_front;
  };
  const Case cases[] = {
      {GAME_PID, {browser}, true},
      {BROWSER_PID, {browser}, false},  // a switch to another application on this desktop
      {BROWSER_PID, {}, true},          // its windows are all on another Space
      {BROWSER_PID, {menu_bar, small}, true},
      {0, {browser}, true},  // frontmost application unknown
  };
  for (const Case& c : cases) EXPECT_EQ(arena_is_in_front(GAME_PID, c.front, c.shown), c.in_front);
  // The browser's window is passed twice, but its pid is listed once.
  EXPECT_EQ(apps_with_ordinary_window({browser, menu_bar, small, browser}),
            std::vector<std::int64_t>{BROWSER_PID});
}

TEST(MacGameWindow, ForegroundIsOursWhenThisProcessIsFrontmost) {
  FakeServer server;
  GameWindowFinder finder(server);
  server.front = {OUR_PID, "Pellwyn"};
  EXPECT_TRUE(finder.foreground_is_ours());
  server.front = {GAME_PID, "MTGA"};
  EXPECT_FALSE(finder.foreground_is_ours());
}

TEST(MacGameWindow, BoundsAreRoundedAndMissingMembersCountAsZero) {
  // Halves go to the even neighbour: 1799.5 becomes 1800, 1168.5 becomes 1168 and -3.5 becomes -4.
  // std::round would turn 1168.5 into 1169.
  EXPECT_EQ(rounded_bounds(10.4, 10.6, 1799.5, 1168.5), (ScreenRect{10, 11, 1800, 1168}));
  EXPECT_EQ(rounded_bounds(std::nullopt, -3.5, std::nullopt, 200.0), (ScreenRect{0, -4, 0, 200}));
  EXPECT_EQ(rect_text({1, -2, 30, 40}), "(1, -2, 30, 40)");
}

}  // namespace
}  // namespace pellwyn::platform::macos
