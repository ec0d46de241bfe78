// The real program on a real X server beside a simulated game: signed in from the Secret
// Service, it follows the game's log and window through a draft of two packs, and everything
// is checked from outside, on the screen: where its windows are, what the stamps look like,
// which clicks reach the game, what the hotkeys and the tray do. The tests run in order, as one
// session of a player.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/arena_log_lines.h"
#include "e2e/e2e_screen.h"
#include "services/fake_service.h"

namespace pellwyn::e2e {
namespace {

using test::card_name;

// The game's window, and the two packs as the screen lays them out (reading order).
const QRect GAME(60, 80, 1280, 720);
const std::vector<int> PACK1 = {112, 103, 118, 101, 109, 115, 106, 120,
                                104, 111, 117, 102, 108, 114, 105};
const std::vector<int> PACK2 = {121, 127, 110, 124, 116, 129, 107,
                                122, 126, 113, 119, 128, 123, 125};

// The service grades every card by its id, so that each card's stamp has a colour of its own
// kind and a stamp on the wrong card shows.
std::string grade_of(int id) {
  static const char* grades[] = {"A", "B", "C", "D", "F"};
  return grades[id % 5];
}

struct Services {
  test::FakeServices cards;  // the card service's image host
  test::FakeService service;

  Services() {
    service.server.Get("/api/me", [](const auto& req, auto& res) {
      if (req.get_header_value("Authorization") != "Bearer good-token") {
        res.status = 401;
        return;
      }
      res.set_content(R"({"email": "player@example.com"})", "application/json");
    });
    service.server.Post("/api/draft/analyze", [](const auto& req, auto& res) {
      const Json body = Json::parse(req.body, nullptr, false);
      std::vector<std::string> names;
      for (const auto& n : body.value("pack", Json::array()))
        if (n.is_string()) names.push_back(n.get<std::string>());
      std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        return grade_of(id_of(a)) < grade_of(id_of(b));
      });
      Json picks = Json::array();
      for (const auto& name : names)
        picks.push_back({{"name", name}, {"grade", grade_of(id_of(name))}, {"reason", "fine"}});
      res.set_content(Json{{"picks", picks},
                           {"best", names.empty() ? "" : names.front()},
                           {"summary", "Green is open."}}
                          .dump(),
                      "application/json");
    });
    service.server.Post("/api/telemetry",
                        [](const auto&, auto& res) { res.set_content("{}", "application/json"); });
    service.server.Get("/api/app/version", [](const auto&, auto& res) { res.status = 204; });
    service.start();
  }
};

World* world = nullptr;
Services* services = nullptr;
std::string skip_reason;
// The run plays on a desktop with a compositing manager, or (--no-compositor) on a plain X one.
bool compositor = true;

#define REQUIRE_WORLD() \
  if (!world) GTEST_SKIP() << "no desktop for the end-to-end run: " << skip_reason

fs::path artifact(const std::string& name) {
  const fs::path dir = PELLWYN_ARTIFACTS;
  fs::create_directories(dir);
  return dir / (compositor ? name : "no_compositor_" + name);
}

void save_screen(const std::string& name) {
  world->x().screenshot().save(QString::fromStdString(artifact(name).string()));
}

// The card data a returning player has in the cache (the set's cards, fresh ratings and the art
// hashes of the cards met before), and each card's image on the card service, framed as the card
// finder frames it on screen.
void write_card_data() {
  e2e::write_card_data(
      *world, services->cards, GAME.size(), {PACK1, PACK2},
      [](int id) {
        return Json{{"name", card_name(id)}, {"ever_drawn_win_rate", 0.50 + 0.002 * id}};
      },
      Json{{"api_base_url", services->service.url()}, {"click_through", true}});
}

Shown shown() { return e2e::shown(*world); }
std::string describe_windows() { return e2e::describe_windows(*world); }
const testgen::DraftFrame& screen_of(const std::vector<int>& ids) {
  return e2e::screen_of(ids, GAME.size());
}
StampCheck wait_for_stamps(const std::vector<int>& ids, std::chrono::milliseconds limit) {
  return e2e::wait_for_stamps(*world, ids, grade_of, limit);
}
void expect_listed(const std::vector<int>& pack) { e2e::expect_listed(*world, pack); }

// Where the panel sits on a game window it has no saved place on: 24 pixels in from the right
// edge, 72 below the top.
QPoint panel_spot(const QRect& game) {
  return {game.x() + game.width() - PANEL_WIDTH - 24, game.y() + 72};
}

// Whether the panel lies above the stamp window in the X stacking order (both shown).
bool panel_over_stamps() {
  const auto windows = world->x().shown_windows(world->program()->pid());
  const Shown s = shown();
  if (!s.panel || !s.stamps) return false;
  const auto at = [&](xcb_window_t id) {
    return std::find_if(windows.begin(), windows.end(),
                        [&](const XWindow& w) { return w.id == id; });
  };
  return at(s.panel->id) > at(s.stamps->id);
}

// A patch of the game window that neither the panel nor any stamp covers shows the game's own
// pixels: a window left transparent there must not hide them (without a compositing manager, an
// unshaped translucent window paints them black). Returns the mean difference per channel.
double game_patch_difference(const std::vector<int>& ids, const QRect& patch_in_game) {
  const QPoint game = world->game_rect().topLeft();
  const QImage screen = world->x().screenshot();
  const QImage& drawn = screen_of(ids).image;
  double total = 0;
  int n = 0;
  for (int y = patch_in_game.top(); y <= patch_in_game.bottom(); ++y)
    for (int x = patch_in_game.left(); x <= patch_in_game.right(); ++x) {
      const QRgb a = screen.pixel(game + QPoint(x, y)), b = drawn.pixel(x, y);
      total += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
               std::abs(qBlue(a) - qBlue(b));
      n += 3;
    }
  return n ? total / n : 255;
}

std::vector<std::string> clicks() {
  std::istringstream in(world->game("clicks"));
  std::string ok, n, xy;
  in >> ok >> n;
  std::vector<std::string> out;
  while (in >> xy) out.push_back(xy);
  return out;
}

// ---- the session, in order -----------------------------------------------------------------

TEST(EndToEnd, SignedInFromTheSecretServiceTheOverlayComesUpOnTheGame) {
  REQUIRE_WORLD();
  write_card_data();
  ASSERT_TRUE(world->store_sign_in("good-token", "player@example.com"));
  ASSERT_TRUE(world->start_game(GAME));
  Process* program = world->start_program(PELLWYN_BINARY);
  ASSERT_TRUE(program->started());
  ASSERT_TRUE(wait_until([] { return shown().panel.has_value(); }, 60s)) << program->err();
  // The stored sign-in was confirmed with the service, not typed in again.
  const auto me = services->service.requests();
  EXPECT_TRUE(std::any_of(me.begin(), me.end(), [](const auto& r) { return r.path == "/api/me"; }));
  const QRect game = world->game_rect();
  EXPECT_TRUE(wait_until([&] { return shown().panel->rect.topLeft() == panel_spot(game); }, 30s))
      << "panel at " << shown().panel->rect.x() << "," << shown().panel->rect.y();
}

TEST(EndToEnd, ThePanelFollowsTheGameWindowWhenItMoves) {
  REQUIRE_WORLD();
  ASSERT_TRUE(world->program());
  const QRect before = world->game_rect();
  ASSERT_EQ(world->game("move 200 150"), "ok");
  ASSERT_TRUE(wait_until([&] { return world->game_rect().topLeft() != before.topLeft(); }, 30s));
  const QRect after = world->game_rect();
  EXPECT_TRUE(wait_until(
      [&] {
        const Shown s = shown();
        return s.panel && s.panel->rect.topLeft() == panel_spot(after);
      },
      10s));
}

TEST(EndToEnd, ADraftOfTwoPacksIsListedInThePanelAndClicksReachTheGame) {
  REQUIRE_WORLD();
  ASSERT_TRUE(world->program());
  ASSERT_EQ(world->game("join PremierDraft_TST_20260101"), "ok");
  ASSERT_EQ(world->game(pack_command(1, 1, PACK1)), "ok");
  // The panel lists the pack: every name it shows is one of the pack's.
  expect_listed(PACK1);
  save_screen("e2e_pack1.png");

  // The pick: the first A-graded card outside the panel, clicked where its stamp goes (the stamp
  // window covers the whole game window).
  const Shown s = shown();
  ASSERT_TRUE(s.panel);
  const auto& drawn = screen_of(PACK1);
  const QPoint game = world->game_rect().topLeft();
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < PACK1.size() && !chosen; ++i)
    if (grade_of(PACK1[i]) == "A" && !badge_area(drawn.cards[i], game).intersects(s.panel->rect))
      chosen = i;
  ASSERT_TRUE(chosen);
  ASSERT_TRUE(wait_until([] { return shown().stamps.has_value(); }, 30s)) << describe_windows();
  const QPoint at = badge_area(drawn.cards[*chosen], game).center();
  const std::size_t before = clicks().size();
  ASSERT_TRUE(
      world->xdotool({"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "1"}));
  std::vector<std::string> seen;
  ASSERT_TRUE(wait_until([&] { return (seen = clicks()).size() > before; }, 30s))
      << "the click on the stamp did not reach the game";
  const QPoint in_game = at - game;
  EXPECT_EQ(seen.back(), std::to_string(in_game.x()) + "," + std::to_string(in_game.y()));
  // With click-through on, a click on the panel reaches the game too.
  const QPoint on_panel = s.panel->rect.center();
  ASSERT_TRUE(world->xdotool(
      {"mousemove", std::to_string(on_panel.x()), std::to_string(on_panel.y()), "click", "1"}));
  EXPECT_TRUE(wait_until([&] { return clicks().size() > before + 1; }, 30s))
      << "the click on the panel did not reach the game";

  ASSERT_EQ(world->game("pick 1 1 " + std::to_string(PACK1[*chosen])), "ok");
  ASSERT_EQ(world->game(pack_command(1, 2, PACK2)), "ok");
  expect_listed(PACK2);
  save_screen("e2e_pack2.png");
}

TEST(EndToEnd, EachCardOfTheOpenPackCarriesAStampInItsGradesColour) {
  REQUIRE_WORLD();
  ASSERT_TRUE(world->program());
  const StampCheck check = wait_for_stamps(PACK2, 60s);
  save_screen("e2e_stamps.png");
  EXPECT_TRUE(check.missing.empty())
      << "cards without their stamp: " << ::testing::PrintToString(check.missing)
      << "; stamp window shown: " << shown().stamps.has_value() << ", pixels it draws: "
      << (shown().stamps ? world->x().drawn_pixels(shown().stamps->id) : -2);
  EXPECT_GE(check.stamped.size(), 10u);
}

// The panel stays above the stamps, which cover the whole game window, and the game shows
// through wherever the overlay draws nothing, with or without a compositing manager.
TEST(EndToEnd, ThePanelLiesOverTheStampsAndTheGameShowsAroundThem) {
  REQUIRE_WORLD();
  ASSERT_TRUE(world->program());
  ASSERT_TRUE(wait_until([] { return shown().stamps.has_value(); }, 30s)) << describe_windows();
  EXPECT_TRUE(wait_until(panel_over_stamps, 30s))
      << "the stamps lie over the panel; bottom to top: " << describe_windows();
  // Several ticks of the tracker and passes of the vision loop later, still so.
  EXPECT_FALSE(wait_until([] { return !panel_over_stamps(); }, 3s))
      << "the stamps climbed over the panel; bottom to top: " << describe_windows();
  // The top-left corner of the game is table, far from the cards and the panel.
  const QRect corner(8, 8, 40, 24);
  const QRect on_screen = corner.translated(world->game_rect().topLeft());
  const Shown now = shown();
  ASSERT_TRUE(now.panel) << describe_windows();
  ASSERT_FALSE(on_screen.intersects(now.panel->rect));
  double difference = 255;
  EXPECT_TRUE(
      wait_until([&] { return (difference = game_patch_difference(PACK2, corner)) < 8; }, 30s))
      << "the game's corner is hidden behind the overlay: mean difference " << difference;
  save_screen("e2e_game_around_overlay.png");
}

TEST(EndToEnd, TheSettingsHotkeyOpensAndClosesTheSettingsSheet) {
  REQUIRE_WORLD();
  ASSERT_TRUE(world->program());
  const QRect game = world->game_rect();
  // The sheet: a window of the program centred across the game window, neither panel nor stamps.
  auto sheet = [&]() -> std::optional<XWindow> {
    for (const XWindow& w : shown().others)
      if (w.rect != game && std::abs(w.rect.center().x() - game.center().x()) <= 2) return w;
    return std::nullopt;
  };
  ASSERT_FALSE(sheet());
  ASSERT_TRUE(world->xdotool({"key", "alt+s"}));
  ASSERT_TRUE(wait_until([&] { return sheet().has_value(); }, 30s))
      << "no settings sheet after Alt+S";
  // The sheet is above the stamps, and stays there for six ticks of the game tracker.
  const auto stamps_above_sheet = [&] {
    const auto windows = world->x().shown_windows(world->program()->pid());
    const auto sheet_at = std::find_if(windows.begin(), windows.end(), [&](const XWindow& w) {
      return sheet() && w.id == sheet()->id;
    });
    return std::any_of(sheet_at, windows.end(),
                       [&](const XWindow& w) { return w.rect == game && !w.takes_input; });
  };
  // The tracker puts the overlays below it at its next tick; from then on they stay there.
  ASSERT_TRUE(wait_until([&] { return !stamps_above_sheet(); }, 5s))
      << "the stamps stay over the settings sheet; bottom to top: " << describe_windows();
  EXPECT_FALSE(wait_until(stamps_above_sheet, 1500ms))
      << "the stamps climbed over the settings sheet; bottom to top: " << describe_windows();
  save_screen("e2e_settings.png");
  ASSERT_TRUE(world->xdotool({"key", "alt+s"}));
  EXPECT_TRUE(wait_until([&] { return !sheet().has_value(); }, 30s))
      << "Alt+S again left the sheet open";
}

// A minimised game has no window to lay anything over: the stamps go, and come back with it.
TEST(EndToEnd, MinimisingTheGameHidesTheStampsAndRestoringBringsThemBack) {
  REQUIRE_WORLD();
  ASSERT_TRUE(world->program());
  ASSERT_TRUE(wait_until([] { return shown().stamps.has_value(); }, 30s)) << describe_windows();
  ASSERT_EQ(world->game("minimise"), "ok");
  EXPECT_TRUE(wait_until([] { return !shown().stamps; }, 30s)) << describe_windows();
  save_screen("e2e_minimised.png");
  ASSERT_EQ(world->game("activate"), "ok");
  EXPECT_TRUE(wait_until([] { return shown().stamps.has_value(); }, 30s)) << describe_windows();
}

TEST(EndToEnd, QuitFromTheTrayEndsTheProgramWithStatusZeroAndNoWindowLeft) {
  REQUIRE_WORLD();
  Process* program = world->program();
  ASSERT_TRUE(program);
  // The tray icon: the program's small window inside the tray at the bottom right.
  auto icon = [&]() -> std::optional<XWindow> {
    for (const XWindow& w : shown().others)
      if (w.rect.width() <= 48 && w.rect.height() <= 48) return w;
    return std::nullopt;
  };
  ASSERT_TRUE(wait_until([&] { return icon().has_value(); }, 30s)) << "no tray icon";
  const QPoint at = icon()->rect.center();
  // The tray menu: a small window of the program above everything, opened by a right click
  // (clicked again should the first click land while the tray was still settling).
  std::optional<XWindow> menu;
  const auto menu_open = [&] {
    for (const XWindow& w : shown().others)
      if (w.override_redirect && w.rect.height() > 60) menu = w;
    return menu.has_value();
  };
  for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
    ASSERT_TRUE(world->xdotool(
        {"mousemove", std::to_string(at.x()), std::to_string(at.y()), "click", "3"}));
    wait_until(menu_open, 5s);
  }
  ASSERT_TRUE(menu) << "the tray menu did not open; bottom to top: " << describe_windows();
  save_screen("e2e_tray_menu.png");
  // "Quit Pellwyn" is the menu's last entry.
  const QPoint quit(menu->rect.center().x(), menu->rect.bottom() - 14);
  ASSERT_TRUE(world->xdotool(
      {"mousemove", std::to_string(quit.x()), std::to_string(quit.y()), "click", "1"}));
  EXPECT_EQ(program->stop(0, 60s), 0) << program->err();
  EXPECT_TRUE(world->x().shown_windows(program->pid()).empty());
  save_screen("e2e_after_quit.png");
}

}  // namespace
}  // namespace pellwyn::e2e

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // The credential store runs on Qt's threads and reaches the world's session bus.
  auto app = std::make_unique<QCoreApplication>(argc, argv);
  using namespace pellwyn::e2e;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--no-compositor") compositor = false;
  auto started = World::start(1920, 1080, compositor, &skip_reason);
  std::unique_ptr<Services> fakes;
  if (started) {
    fakes = std::make_unique<Services>();
    world = started.get();
    services = fakes.get();
  }
  const int result = RUN_ALL_TESTS();
  // What the program logged, beside the screenshots, for whoever looks into a failure.
  if (world && world->program()) {
    world->program()->stop(SIGTERM, 30s);
    std::ofstream(artifact("e2e_pellwyn.log")) << world->program()->err();
  }
  world = nullptr;
  services = nullptr;
  // The credential store's bus connection ends the process when its bus goes away while the
  // thread that holds it still runs: that thread stops with the application, before the bus.
  app.reset();
  started.reset();
  fakes.reset();
  return result;
}
