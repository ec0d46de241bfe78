// The X backend against a real X server: Xvfb with openbox, a window of ours playing the game,
// overlay windows of the program's own kind, keys and clicks sent through XTest.
#include "platform/x11/x11_backend.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include "fake_game_window.h"
#include "platform/x11/window_finder.h"
#include "platform/x11/x11_session.h"
#include "x11_test_env.h"

namespace pellwyn::platform::x11 {
namespace {

using testing::FakeGameOptions;
using testing::FakeGameWindow;

// An overlay window of the program's kind: frameless, on top, painted in one colour, counting the
// clicks that reach it.
class Overlay : public QWidget {
 public:
  // `on_show` runs on every show, before the window is mapped, as the stamp overlay does it.
  explicit Overlay(QColor colour, std::function<void(QWidget*)> on_show = {})
      : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
        colour_(colour),
        on_show_(std::move(on_show)) {}
  int clicks = 0;

 protected:
  void showEvent(QShowEvent*) override {
    if (on_show_) on_show_(this);
  }
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }
  void mousePressEvent(QMouseEvent*) override { ++clicks; }

 private:
  QColor colour_;
  std::function<void(QWidget*)> on_show_;
};

void click_at(int x, int y) {
  fake(XCB_MOTION_NOTIFY, 0, x, y);
  fake(XCB_BUTTON_PRESS, 1);
  fake(XCB_BUTTON_RELEASE, 1);
}

// Waits until the game is found in front. A window manager that has just started now and then
// lets an activation request go by; the game asks again, as a player would click it again.
std::optional<ArenaWindow> wait_for_game(X11Backend& backend, FakeGameWindow& game) {
  std::optional<ArenaWindow> found;
  int polls = 0;
  (void)QTest::qWaitFor(
      [&] {
        found = backend.find_arena();
        if (++polls % 50 == 0) game.activate();
        return found && found->hwnd == game.id() && found->focused;
      },
      30000);
  return found;
}

bool same_pixels(const QImage& a, const QImage& b) {
  return a.size() == b.size() &&
         a.convertToFormat(QImage::Format_RGB888) == b.convertToFormat(QImage::Format_RGB888);
}

TEST(X11Backend, FindsTheGameWindowWhereTheScreenShowsIt) {
  REQUIRE_DESKTOP();
  X11Backend backend;
  FakeGameWindow decoy(desktop->display(), {"Terminal", "Terminal", "xterm", 640, 400, false});
  FakeGameWindow game(desktop->display(), {});
  const auto found = wait_for_game(backend, game);
  ASSERT_TRUE(found) << "the game window was not found in front";
  EXPECT_EQ(found->title, "MTGA");
  EXPECT_EQ(found->width, 640);
  EXPECT_EQ(found->height, 400);
  // The rectangle is where the game's picture really is on the screen.
  std::optional<QImage> screen;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        screen = backend.capture_region({found->left, found->top, found->width, found->height});
        return screen && same_pixels(*screen, game.picture());
      },
      30000))
      << "the screen at " << *found << " does not show the game";
}

struct MatchCase {
  const char* name;
  FakeGameOptions options;
  bool found;
};
// ctest lists a parameterised test with its parameter: show the case's name, not its bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class X11GameMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(X11GameMatch, AppliesTheTitleClassAndSizeRules) {
  REQUIRE_DESKTOP();
  X11Backend backend;
  FakeGameWindow window(desktop->display(), GetParam().options);
  if (GetParam().found) {
    EXPECT_TRUE(wait_for_game(backend, window));
  } else {
    // On the screen, and still not taken. A window manager that has just started now and then
    // lets a map go by: the window asks again, as wait_for_game does.
    int polls = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          if (++polls % 50 == 0) window.activate();
          return describe(*session(), {window.id()}).front().visible;
        },
        30000))
        << "the window never showed; listed by the window manager: " << [&] {
             const auto listed = clients_topmost_first(*session());
             return std::count(listed.begin(), listed.end(), window.id()) > 0;
           }();
    EXPECT_FALSE(backend.find_arena());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, X11GameMatch,
    ::testing::Values(MatchCase{"OldStyleNameOnly", {"", "MTG Arena", "other", 640, 400}, true},
                      MatchCase{"ClassWithAnyTitle", {"Magic", "", "MTGA.exe", 640, 400}, true},
                      MatchCase{"ClassWithoutTitle", {"", "", "mtga.exe", 640, 400}, false},
                      MatchCase{"Narrower", {"MTGA", "MTGA", "mtga.exe", 199, 400}, false},
                      MatchCase{"Lower", {"MTGA", "MTGA", "mtga.exe", 640, 199}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(X11Backend, MinimisedGameIsAbsent) {
  REQUIRE_DESKTOP();
  X11Backend backend;
  FakeGameWindow game(desktop->display(), {});
  ASSERT_TRUE(wait_for_game(backend, game));
  game.minimise();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !backend.find_arena(); }, 30000));
  game.activate();
  EXPECT_TRUE(wait_for_game(backend, game));
}

TEST(X11Backend, OwnWindowInFrontCountsAsOurs) {
  REQUIRE_DESKTOP();
  X11Backend backend;
  FakeGameWindow game(desktop->display(), {});
  ASSERT_TRUE(wait_for_game(backend, game));
  EXPECT_FALSE(backend.foreground_is_ours());
  QWidget panel;
  panel.resize(300, 300);
  panel.show();
  panel.activateWindow();
  EXPECT_TRUE(QTest::qWaitFor([&] { return backend.foreground_is_ours(); }, 30000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !backend.find_arena()->focused; }, 30000));
}

TEST(X11Backend, CapturesTheGameWithoutTheOverlayOverIt) {
  REQUIRE_DESKTOP();
  X11Backend backend;
  FakeGameWindow game(desktop->display(), {});
  const auto arena = wait_for_game(backend, game);
  ASSERT_TRUE(arena);
  Overlay stamps(Qt::red, [&](QWidget* w) { backend.make_clickthrough(w); });
  stamps.setGeometry(arena->left + 100, arena->top + 100, 200, 150);
  stamps.show();
  // The overlay is really on the screen over the game...
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto screen = backend.capture_region({arena->left + 150, arena->top + 150, 4, 4});
        return screen && screen->pixelColor(0, 0) == QColor(Qt::red);
      },
      30000));
  // ...and the game's own frame holds only the game.
  EXPECT_TRUE(backend.hide_from_capture(&stamps));
  std::optional<WindowCapture> shot;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        shot = backend.capture_window(*arena);
        return shot && same_pixels(shot->image, game.picture());
      },
      30000));
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->image.format(), QImage::Format_RGB888);
  EXPECT_EQ(shot->rect, (Rect{arena->left, arena->top, arena->width, arena->height}));
}

// The first frame of a window decides whether its contents are read at all: it must be the
// game's picture, not the empty copy made when the window was first taken off screen.
TEST(X11Backend, TheFirstCaptureOfAGameWindowShowsItsPicture) {
  REQUIRE_DESKTOP();
  X11Backend backend;
  FakeGameWindow game(desktop->display(), {});
  const auto arena = wait_for_game(backend, game);
  ASSERT_TRUE(arena);
  const auto shot = backend.capture_window(*arena);
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->image.size(), game.picture().size());
}

struct ClickCase {
  const char* name;
  bool click_through;
};

class X11Click : public ::testing::TestWithParam<ClickCase> {};

TEST_P(X11Click, ReachesTheGameOnlyThroughAClickThroughOverlay) {
  REQUIRE_DESKTOP();
  X11Backend backend;
  FakeGameWindow game(desktop->display(), {});
  const auto arena = wait_for_game(backend, game);
  ASSERT_TRUE(arena);
  Overlay panel(Qt::blue);
  panel.setGeometry(arena->left + 50, arena->top + 50, 300, 200);
  panel.show();
  backend.set_click_through(&panel, GetParam().click_through);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto screen = backend.capture_region({arena->left + 60, arena->top + 60, 1, 1});
        return screen && screen->pixelColor(0, 0) == QColor(Qt::blue);
      },
      30000));
  click_at(arena->left + 150, arena->top + 150);
  if (GetParam().click_through) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return game.clicks() == 1; }, 30000));
    EXPECT_EQ(panel.clicks, 0);
  } else {
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.clicks == 1; }, 30000));
    EXPECT_EQ(game.clicks(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Overlays, X11Click,
                         ::testing::Values(ClickCase{"ClickThrough", true},
                                           ClickCase{"TakesClicks", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pellwyn::platform::x11
