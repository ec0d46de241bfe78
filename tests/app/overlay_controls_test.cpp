// The overlay's own controls, driven as the player drives them: hotkeys, the settings sheet,
// opacity and click-through kept across starts, closing the panel, launching the game, the timed
// screenshot window, and the demo pack.
#include "app/overlay_controls.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QTest>
#include <fstream>

#include "app/game_tracker.h"
#include "app/overlay_app.h"
#include "app/overlay_windows.h"
#include "app/shell_fixture.h"
#include "draft/session.h"
#include "platform/hotkeys.h"
#include "support/fake_backend.h"
#include "support/frame_gen.h"
#include "ui/artifacts.h"
#include "ui/panel_probe.h"
#include "ui/settings_window.h"
#include "ui/side_panel.h"
#include "ui/stamp_overlay.h"
#include "ui/ui_test_app.h"

namespace pellwyn::app {
namespace {

class OverlayControls : public test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    game.arena = platform::ArenaWindow{7, 100, 50, 1600, 900, true, "MTGA"};
  }

  std::unique_ptr<OverlayApp> start(bool demo = false) {
    auto options = overlay_options();
    options.backend = &game;
    options.ask = [this](QMessageBox& box) {
      boxes << box.windowTitle() + "|" + box.text();
      return static_cast<int>(QMessageBox::Ok);
    };
    auto overlay = std::make_unique<OverlayApp>(demo, demo, options);
    overlay->show_overlay(Json{{"email", "player@example.com"}});
    overlay->tracker().tick();
    return overlay;
  }

  // A key press as the system reports it.
  void press(int id) {
    ASSERT_NE(game.listener, nullptr);
    game.listener->press(id);
    settle();
  }

  static Json saved_config() { return config::load_config(); }

  testing::FakeBackend game;
  QStringList boxes;
};

// The settings key opens the sheet over the dimmed game, centred across and a third of the free
// height down, and closes it again; the draft-data key cycles the panel's views; the
// click-through key is a way back that is saved for the next start.
TEST_F(OverlayControls, HotkeysOpenSettingsCycleViewsAndToggleClickThrough) {
  auto overlay = start();
  ASSERT_TRUE(game.listener && game.listener->started);
  EXPECT_TRUE(game.listener->present) << "the game is on screen: the letter keys are held";

  press(OPEN_SETTINGS);
  ASSERT_TRUE(overlay->windows().sheet().is_open());
  const QRect sheet = overlay->settings().geometry();
  EXPECT_EQ(sheet.x(), 100 + (1600 - sheet.width()) / 2);
  EXPECT_EQ(sheet.y(), 50 + (900 - sheet.height()) / 3);
  settle();
  save_artifact(&overlay->settings(), "shell_settings_over_scrim");
  press(OPEN_SETTINGS);
  EXPECT_FALSE(overlay->windows().sheet().is_open());
  EXPECT_FALSE(overlay->settings().isVisible());

  const ui::PanelView first = overlay->panel().view();
  press(DRAFT_DATA);
  EXPECT_NE(overlay->panel().view(), first);

  press(TOGGLE_CLICKTHROUGH);
  EXPECT_EQ(saved_config().value("click_through", false), true);
  press(TOGGLE_CLICKTHROUGH);
  EXPECT_EQ(saved_config().value("click_through", true), false);

  const bool shown = overlay->panel().isVisible();
  press(TOGGLE_VISIBLE);
  EXPECT_NE(overlay->panel().isVisible(), shown);
  overlay->shutdown();
  EXPECT_FALSE(game.listener->started) << "the hotkeys stop with the overlay";
}

// Without a game window the sheet opens centred on the screen and the scrim stays hidden.
TEST_F(OverlayControls, SettingsWithoutTheGameAreCentredOnTheScreen) {
  game.arena.reset();
  auto overlay = start();
  press(OPEN_SETTINGS);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(std::abs(overlay->settings().geometry().center().x() - screen.center().x()), 1);
  press(OPEN_SETTINGS);
  EXPECT_FALSE(overlay->windows().sheet().is_open());
  overlay->shutdown();
}

// Opacity and new hotkey letters are saved at once and read by the next start; the letters in
// force stay until then.
TEST_F(OverlayControls, OpacityAndLettersAreSavedForTheNextStart) {
  {
    auto overlay = start();
    emit overlay->settings().opacity_changed(70);
    EXPECT_NEAR(overlay->panel().windowOpacity(), 0.7, 0.01);  // the window keeps 8 bits
    emit overlay->settings().hotkeys_changed("K", "");
    EXPECT_EQ(saved_config().value("key_settings", ""), "K");
    EXPECT_EQ(saved_config().value("key_draft_data", ""), "D");
    overlay->shutdown();
  }
  auto again = start();
  EXPECT_NEAR(again->panel().windowOpacity(), 0.7, 0.01);
  EXPECT_NEAR(saved_config().value("panel_opacity", 0.0), 0.7, 1e-9);
  bool bound_k = false;
  for (const auto& [id, binding] : game.listener->arena)
    bound_k |= id == OPEN_SETTINGS && binding.key == 'K';
  EXPECT_TRUE(bound_k) << "the saved letter binds at the next start";
  again->shutdown();
}

// The screenshot key lets captures see the overlay for the configured window, pressing again
// starts the window afresh, and the exclusion always comes back by itself.
TEST_F(OverlayControls, TheScreenshotWindowOpensExtendsAndClosesOnItsTimer) {
  struct Case {
    Json seconds;
    int window_ms;
  };
  for (const Case& c :
       {Case{nullptr, 60000}, Case{10, 10000}, Case{"ten", 60000}, Case{0, 60000}}) {
    Json cfg = config::load_config();
    cfg["screenshot_seconds"] = c.seconds;
    config::save_config(cfg);
    auto overlay = start();
    EXPECT_EQ(overlay->screenshot_window_ms(), c.window_ms) << c.seconds.dump();
    overlay->shutdown();
  }
  Json cfg = config::load_config();
  cfg["screenshot_seconds"] = 0.3;
  config::save_config(cfg);
  auto overlay = start();
  const int shows = game.shows;
  press(SCREENSHOT);
  ASSERT_TRUE(overlay->windows().screenshot().is_open());
  EXPECT_EQ(game.shows - shows, 3) << "panel, stamps and settings sheet; no deck window yet";
  press(SCREENSHOT);
  EXPECT_EQ(game.shows - shows, 3) << "a second press only extends the window";
  const int hides = game.hides;
  WAIT_UNTIL(!overlay->windows().screenshot().is_open());
  EXPECT_EQ(game.hides - hides, 3);
  overlay->shutdown();
}

// Closing the panel hides it and the stamps and says how to get it back (no tray here); the tray
// entry's show brings it back as an ordinary window.
TEST_F(OverlayControls, ClosingThePanelHidesItAndExplainsTheWayBack) {
  auto overlay = start();
  ASSERT_EQ(overlay->tray(), nullptr) << "the offscreen desktop has no system tray";
  emit overlay->panel().hide_requested();
  EXPECT_FALSE(overlay->panel().isVisible());
  EXPECT_FALSE(overlay->stamps().isVisible());
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0],
            "Pellwyn hidden|Pellwyn is hidden and you're still signed in.\n"
            "This desktop has no system tray, so reopen Pellwyn to bring it back.");
  overlay->tracker().tick();
  EXPECT_FALSE(overlay->panel().isVisible()) << "a closed panel stays closed";
  emit overlay->controls().show_requested();
  EXPECT_TRUE(overlay->panel().isVisible());
  EXPECT_FALSE(overlay->panel().always_on_top());
  overlay->shutdown();
}

// The stamps come up over the game and the panel goes straight back above them. Compositing
// switched off while the overlay runs cuts the overlay windows to what they draw; switched on
// again, they are whole again.
TEST_F(OverlayControls, ThePanelStaysOverTheStampsAndTheWindowsFollowCompositing) {
  auto overlay = start();
  EXPECT_TRUE(overlay->stamps().isVisible());
  const std::pair<QWidget*, QWidget*> panel_over_stamps{&overlay->panel(), &overlay->stamps()};
  ASSERT_FALSE(game.restacks.empty());
  EXPECT_EQ(game.restacks.back(), panel_over_stamps);

  EXPECT_TRUE(overlay->panel().desktop_blends());
  game.blends = false;
  overlay->tracker().tick();
  EXPECT_FALSE(overlay->panel().desktop_blends());
  EXPECT_FALSE(overlay->stamps().desktop_blends());
  EXPECT_FALSE(overlay->settings().desktop_blends());
  ASSERT_FALSE(game.shapes.empty());
  EXPECT_TRUE(game.shapes.back().has_value());
  game.blends = true;
  overlay->tracker().tick();
  EXPECT_TRUE(overlay->panel().desktop_blends());
  EXPECT_FALSE(game.shapes.back().has_value());
  overlay->shutdown();
}

// With PELLWYN_SPACE_DEBUG set, each tick with the game in front hands the backend's Space log
// what the tracker knew, the game's place in front as it stood before the tick; without the
// variable, or with another application in front, nothing is written.
TEST_F(OverlayControls, TicksWithTheGameInFrontGoToTheSpaceLogWhenAskedFor) {
  struct SpaceLogging : testing::FakeBackend {
    std::vector<std::string> lines;
    std::function<void(std::string_view)> space_log() override {
      return [this](std::string_view line) { lines.emplace_back(line); };
    }
  } backend;
  backend.arena = game.arena;
  auto options = overlay_options();
  options.backend = &backend;
  OverlayApp overlay(false, false, options);
  overlay.show_overlay(Json{{"email", "player@example.com"}});
  overlay.tracker().tick();
  EXPECT_TRUE(backend.lines.empty());

  struct Variable {
    Variable() { qputenv("PELLWYN_SPACE_DEBUG", "1"); }
    ~Variable() { qunsetenv("PELLWYN_SPACE_DEBUG"); }
  } debugging;
  overlay.tracker().tick();
  backend.arena->focused = false;
  overlay.tracker().tick();
  EXPECT_EQ(backend.lines,
            std::vector<std::string>{"tick focused=True rect=(100,50,1600x900) in_front=True "
                                     "panel_wanted=True panel_visible=True stamps_visible=True"});
  overlay.shutdown();
}

// Launching: a game found is started; none found explains where to point Pellwyn.
TEST_F(OverlayControls, LaunchingTheGameStartsItOrSaysWhereToPointPellwyn) {
  game.arena.reset();
  auto overlay = start();
  emit overlay->panel().launch_arena_requested();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(
      boxes[0].startsWith("MTG Arena not found|Pellwyn couldn't find MTG Arena on this "
                          "computer.\n\nStart Arena yourself"));
  EXPECT_TRUE(boxes[0].endsWith("set PELLWYN_ARENA_EXE to its MTGA.exe and restart Pellwyn.") ||
              boxes[0].endsWith("set PELLWYN_ARENA_EXE to its MTGA.app and restart Pellwyn."));

  std::ofstream(dir_ / "MTGA.exe") << "game";
  game.candidates = {dir_};  // the folder the game is installed in
  emit overlay->panel().launch_arena_requested();
  EXPECT_EQ(boxes.size(), 1);
  ASSERT_EQ(game.launched.size(), 1u);
  EXPECT_EQ(game.launched[0], dir_ / "MTGA.exe");
  overlay->shutdown();
}

// The demo pack: fifteen cards with their own grades in the panel and stamped over a frame, no
// sign-in and no log.
TEST_F(OverlayControls, TheDemoPackShowsWithoutTheGame) {
  game.arena.reset();
  auto overlay = start(true);
  EXPECT_FALSE(overlay->log_started());
  const draft::DraftSession& s = overlay->session();
  EXPECT_EQ(s.set_code, "DEMO");
  EXPECT_EQ(s.status, "Demo pack (no Arena required)");
  EXPECT_EQ(s.pool.size(), 3u);
  const QStringList rows = ui::probe::pack_row_texts(overlay->panel());
  ASSERT_EQ(rows.size(), 15);
  EXPECT_EQ(rows[0], "Lightning Bolt A");
  EXPECT_TRUE(rows.contains("Wall of Wood F"));
  EXPECT_TRUE(overlay->stamps().isVisible());
  EXPECT_EQ(overlay->stamps().geometry(), QRect(460, 80, 1280, 720));
  overlay->tracker().tick();
  EXPECT_TRUE(overlay->stamps().isVisible()) << "no game window does not hide the demo's stamps";
  settle();
  save_artifact(&overlay->panel(), "shell_demo_panel");
  // The stamps as the player would see them over a pack: drawn onto a generated frame.
  QImage frame = testgen::draw_draft_frame({.width = 1280, .height = 720, .cards = 15})
                     .image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  {
    QPainter painter(&frame);
    overlay->stamps().render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  }
  QDir().mkpath(PELLWYN_ARTIFACTS);
  EXPECT_TRUE(frame.save(PELLWYN_ARTIFACTS "/shell_demo_stamps_over_frame@1x.png"));
  EXPECT_EQ(overlay->telemetry().queued().size(), 0u) << "telemetry is off in demo mode";
  overlay->shutdown();
}

}  // namespace
}  // namespace pellwyn::app
