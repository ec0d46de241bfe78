/*
 * Checks how ScreenGrabber chooses between a picture of the game window and a region of the
 * screen, and what last_rect() and can_print() report after each choice. A fake backend is
 * scripted with window results and counts the requests, while a local fake desktop records when it
 * is opened, closed and read. The two sources differ in colour and rectangle, so the first pixel
 * and last_rect() show which one served a frame.
 */
#include "arena/capture.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include "support/fake_backend.h"

namespace pellwyn::arena {
namespace {

using platform::ArenaWindow;
using platform::Rect;

// A screen whose every pixel has one colour, delivered as blue-green-red-alpha like a desktop.
struct FakeScreen {
  QColor colour = QColor(200, 100, 50);
  // When false, the factory returns null, as if there were no screen to read.
  bool available = true;
  int opened = 0, closed = 0;
  std::vector<Rect> grabs;

  // The factory captures `this` and every Grabber keeps a reference, so a test must declare the
  // FakeScreen before its ScreenGrabber. Destruction then runs in reverse, and ~Grabber can still
  // count into `closed`.
  RegionGrabberFactory factory() {
    return [this]() -> std::unique_ptr<ScreenRegionGrabber> {
      if (!available) return nullptr;
      ++opened;
      return std::make_unique<Grabber>(*this);
    };
  }

  struct Grabber : ScreenRegionGrabber {
    explicit Grabber(FakeScreen& screen) : screen(screen) {}
    ~Grabber() override { ++screen.closed; }
    std::optional<QImage> grab(const Rect& rect) override {
      screen.grabs.push_back(rect);
      // On a little-endian machine this format stores blue first, so a missing conversion would
      // show up as 50, 100, 200 instead of 200, 100, 50.
      QImage image(rect.width, rect.height, QImage::Format_ARGB32);
      image.fill(screen.colour);
      return image;
    }
    FakeScreen& screen;
  };
};

platform::WindowCapture window_shot(QColor colour, Rect rect) {
  QImage image(rect.width, rect.height, QImage::Format_RGB888);
  image.fill(colour);
  return {image, rect};
}

const ArenaWindow GAME{101, 40, 30, 64, 48, true, "MTGA"};
const Rect GAME_RECT{40, 30, 64, 48};
// Lies inside GAME_RECT (48 to 80 within 40 to 104 across, 60 to 76 within 30 to 78 down) and
// differs in size, so the two can't be confused.
const Rect CLIENT_RECT{48, 60, 32, 16};
const QColor WINDOW_COLOUR(10, 20, 30);

std::array<uint8_t, 3> first_pixel(const vision::RgbImage& frame) {
  return {frame.data.at(0), frame.data.at(1), frame.data.at(2)};
}

// No window result is queued, so the first request fails and the remaining grabs must go straight
// to the region.
TEST(ScreenGrabber, FirstFailedWindowCaptureSendsThisIdToTheScreenRegion) {
  testing::FakeBackend backend;
  FakeScreen screen;
  ScreenGrabber grabber(backend, screen.factory());
  EXPECT_FALSE(grabber.last_rect());
  EXPECT_FALSE(grabber.can_print());

  for (int i = 0; i < 3; ++i) {
    const auto frame = grabber.grab(GAME);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 64);
    EXPECT_EQ(frame->height, 48);
    EXPECT_EQ(first_pixel(*frame), (std::array<uint8_t, 3>{200, 100, 50})) << "RGB order";
    EXPECT_EQ(grabber.last_rect(), GAME_RECT);
    EXPECT_EQ(grabber.can_print(), false);
  }
  EXPECT_EQ(backend.window_captures, 1) << "a failed window id is not asked again";
  EXPECT_EQ(screen.opened, 1) << "the screen grabber is opened once and reused";
  EXPECT_EQ(screen.grabs, std::vector<Rect>(3, GAME_RECT));

  // The game restarts: a new window id earns a new attempt.
  backend.window_results.push_back(window_shot(WINDOW_COLOUR, CLIENT_RECT));
  ArenaWindow restarted = GAME;
  // Only the id changes, which shows that the remembered failure belongs to the id and not to the
  // position or size.
  restarted.hwnd = 202;
  const auto frame = grabber.grab(restarted);
  ASSERT_TRUE(frame);
  EXPECT_EQ(backend.window_captures, 2);
  EXPECT_EQ(grabber.can_print(), true);
  // The rectangle comes from the capture itself, not from the 64 by 48 window that was passed in.
  EXPECT_EQ(grabber.last_rect(), CLIENT_RECT);
  EXPECT_EQ(frame->width, 32);
  EXPECT_EQ(first_pixel(*frame), (std::array<uint8_t, 3>{10, 20, 30}));
}

TEST(ScreenGrabber, OneFailureOfAWorkingWindowOnlyAffectsThatFrame) {
  testing::FakeBackend backend;
  FakeScreen screen;
  ScreenGrabber grabber(backend, screen.factory());
  // One entry is used per request: success, failure, success.
  backend.window_results = {window_shot(WINDOW_COLOUR, CLIENT_RECT), std::nullopt,
                            window_shot(WINDOW_COLOUR, CLIENT_RECT)};

  ASSERT_TRUE(grabber.grab(GAME));
  EXPECT_EQ(grabber.last_rect(), CLIENT_RECT);

  const auto fallback = grabber.grab(GAME);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(first_pixel(*fallback), (std::array<uint8_t, 3>{200, 100, 50}));
  EXPECT_EQ(grabber.last_rect(), GAME_RECT);
  // The earlier success still counts for this id, which is why the third grab asks the window
  // again.
  EXPECT_EQ(grabber.can_print(), true);

  ASSERT_TRUE(grabber.grab(GAME));
  EXPECT_EQ(backend.window_captures, 3) << "asked again after the single failure";
  EXPECT_EQ(grabber.last_rect(), CLIENT_RECT);
}

TEST(ScreenGrabber, BackendRegionCaptureReplacesTheOwnGrabber) {
  testing::FakeBackend backend;
  backend.region_offered = true;
  FakeScreen screen;
  ScreenGrabber grabber(backend, screen.factory());

  EXPECT_FALSE(grabber.grab(GAME)) << "the backend's none is the answer";
  QImage rgb(64, 48, QImage::Format_RGB888);
  rgb.fill(QColor(1, 2, 3));
  backend.region_result = rgb;
  const auto frame = grabber.grab(GAME);
  ASSERT_TRUE(frame);
  EXPECT_EQ(first_pixel(*frame), (std::array<uint8_t, 3>{1, 2, 3}));
  // The grab that gave no frame asked for the region too, hence two entries.
  EXPECT_EQ(backend.region_rects, std::vector<Rect>(2, GAME_RECT));
  EXPECT_EQ(screen.opened, 0);
}

TEST(ScreenGrabber, NoPathGivesNoFrameButKeepsTheWindowRect) {
  testing::FakeBackend backend;
  FakeScreen screen;
  screen.available = false;
  ScreenGrabber grabber(backend, screen.factory());
  EXPECT_FALSE(grabber.grab(GAME));
  // The rectangle is set even when no frame results.
  EXPECT_EQ(grabber.last_rect(), GAME_RECT);

  // The generic backend and Qt's grabber without a GUI application: nothing either.
  ScreenGrabber plain;
  EXPECT_FALSE(plain.grab(GAME));
  EXPECT_EQ(plain.last_rect(), GAME_RECT);
  EXPECT_EQ(plain.can_print(), false);
}

TEST(ScreenGrabber, CloseReleasesTheScreenGrabberAndMayRepeat) {
  testing::FakeBackend backend;
  FakeScreen screen;
  {
    ScreenGrabber grabber(backend, screen.factory());
    grabber.close();
    EXPECT_EQ(screen.closed, 0);
    ASSERT_TRUE(grabber.grab(GAME));
    grabber.close();
    grabber.close();
    EXPECT_EQ(screen.closed, 1);
    ASSERT_TRUE(grabber.grab(GAME));
    EXPECT_EQ(screen.opened, 2) << "reopened on the next need";
  }
  // One close came from close(), the other from the grabber's destructor.
  EXPECT_EQ(screen.closed, 2) << "released with the grabber";
}

TEST(ScreenGrabber, OffscreenPlatformHasNoScreenToGrab) {
  // The null result below needs a process without an application object, which another test may
  // already have created.
  if (QCoreApplication::instance()) GTEST_SKIP() << "another test made the application";
  EXPECT_EQ(open_qt_screen_grabber(), nullptr) << "no GUI application yet";
  // QGuiApplication keeps references to argc and argv, so both must stay valid as long as it
  // lives.
  static int argc = 1;
  static char name[] = "arena_tests";
  static char* argv[] = {name, nullptr};
  QGuiApplication app(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
  EXPECT_EQ(open_qt_screen_grabber(), nullptr);
}

}  // namespace
}  // namespace pellwyn::arena
