// Grades while the service cannot be reached: worked out on this computer from the cards and
// ratings already held, marked offline, and given up the moment the service answers again.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <functional>

#include "app/game_tracker.h"
#include "app/overlay_app.h"
#include "app/service_line.h"
#include "app/shell_fixture.h"
#include "draft/session.h"
#include "support/fake_backend.h"
#include "ui/artifacts.h"
#include "ui/call_box.h"
#include "ui/deck_window.h"
#include "ui/panel_probe.h"
#include "ui/side_panel.h"

namespace pellwyn::app {
namespace {

using test::card_name;

const QString PANEL_STATUS =
    "The Pellwyn service can't be reached right now, so Pellwyn graded this pack on this "
    "computer. It will ask the service again on the next pack.";

// The set's cards differ only in their win rates, which rise with the card's id: worked out
// here, the best card of a pack is the one with the highest id; the fake service instead takes
// the pack's first card. Which one answered shows in the pick.
class OfflineAdvice : public test::ShellFixture {
 protected:
  std::unique_ptr<OverlayApp> start(const OverlayOptions& options) {
    auto overlay = std::make_unique<OverlayApp>(false, false, options);
    overlay->billing().set_token("good-token");
    overlay->show_overlay(Json{{"email", "player@example.com"}});
    return overlay;
  }
  std::unique_ptr<OverlayApp> start() { return start(overlay_options()); }

  void join_event(OverlayApp& overlay) {
    append(join_lines(EVENT));
    WAIT_UNTIL(overlay.catalog().size() == std::size_t{30});
  }

  // The call box as the player reads it: the card to take, and whether it says "offline".
  static void expect_call(OverlayApp& overlay, int best, bool offline) {
    const ui::CallBox& call = *overlay.panel().call();
    EXPECT_EQ(call.label()->text(), "TAKE");
    EXPECT_EQ(ui::probe::plain(call.name()->text()), QString::fromStdString(card_name(best)));
    EXPECT_EQ(!call.offline_tag()->isHidden(), offline);
    EXPECT_EQ(call.offline_tag()->text(), "offline");
    EXPECT_EQ(call.status()->text(), offline ? PANEL_STATUS : QString());
    EXPECT_EQ(!call.status()->isHidden(), offline);
  }

  std::size_t analyses() { return requests_to("/api/draft/analyze").size(); }

  const std::string EVENT = "PremierDraft_TST_20260102";
};

// No service from the first pack on: the pack is graded here, the grades reach the rows and the
// stamps as the service's would, and a finished pool still becomes a deck, marked offline too.
TEST_F(OfflineAdvice, AServiceOutOfReachFromTheStartIsStoodInFor) {
  write_config("http://127.0.0.1:" + std::to_string(test::closed_port()));
  // The game on screen, so that the panel's picture shows the pack rather than the page
  // saying the game is not running.
  testing::FakeBackend game;
  game.arena = platform::ArenaWindow{7, 100, 50, 1600, 900, true, "MTGA"};
  auto options = overlay_options();
  options.backend = &game;
  auto overlay = start(options);
  overlay->tracker().tick();
  ASSERT_NO_FATAL_FAILURE(join_event(*overlay));
  append(pack_line(1, 1, {101, 103, 102}));
  WAIT_UNTIL(overlay->session().best_pick == card_name(103));
  const draft::DraftSession& session = overlay->session();
  EXPECT_TRUE(session.analyze_error.empty());
  EXPECT_FALSE(session.analyzing);
  expect_call(*overlay, 103, true);
  const QStringList rows = ui::probe::pack_row_texts(overlay->panel());
  ASSERT_EQ(rows.size(), 3);
  for (const QString& row : rows)
    EXPECT_FALSE(row.endsWith(" ?") || row.endsWith(" …")) << row.toStdString();
  for (const PackAdvice& advice : session.advice())
    EXPECT_NE(advice.card.grade, "?") << advice.card.name;  // what the stamps draw
  settle();
  save_artifact(&overlay->panel(), "shell_panel_offline_grades");

  std::vector<int> pool;
  for (int id = 101; id <= 121; ++id) pool.push_back(id);
  append(complete_lines(EVENT, pool));
  WAIT_UNTIL(overlay->session().completed);
  emit overlay->panel().build_requested();
  ASSERT_NE(overlay->deck_window(), nullptr);
  WAIT_UNTIL(overlay->deck_window()->offline());
  const ui::DeckWindow& deck = *overlay->deck_window();
  EXPECT_FALSE(deck.deck_rows().empty());
  EXPECT_EQ(deck.offline_tag()->text(), "offline");
  EXPECT_EQ(deck.status()->text(),
            "The Pellwyn service can't be reached right now, so Pellwyn built this deck on this "
            "computer.");
  settle();
  save_artifact(overlay->deck_window(), "shell_deck_offline");
  overlay->shutdown();
}

// The service goes away between two packs and comes back: each pack is asked of the service
// first, the one it could not answer is graded here, and no pack is asked twice.
TEST_F(OfflineAdvice, TheServiceGoingAwayAndComingBackMidDraft) {
  test::ServiceLine line(service.port);
  write_config(line.url());
  auto overlay = start();
  ASSERT_NO_FATAL_FAILURE(join_event(*overlay));
  append(pack_line(1, 1, {101, 102, 103}));
  WAIT_UNTIL(overlay->session().best_pick == card_name(101));
  expect_call(*overlay, 101, false);

  line.cut();
  append(pick_line(1, 1, 101));
  append(pack_line(1, 2, {104, 106, 105}));
  WAIT_UNTIL(overlay->session().best_pick == card_name(106));
  expect_call(*overlay, 106, true);
  EXPECT_EQ(overlay->session().status,
            "Pellwyn: the service could not be reached; these grades were worked out on this "
            "computer");

  line.mend();
  append(pack_line(1, 2, {105, 104, 106}));  // the same pack logged again: not asked again
  append(pick_line(1, 2, 106));
  append(pack_line(1, 3, {107, 108}));
  WAIT_UNTIL(overlay->session().best_pick == card_name(107));
  expect_call(*overlay, 107, false);
  ASSERT_EQ(analyses(), 2u);
  EXPECT_EQ(requests_to("/api/draft/analyze").back().json()["pack"][0], card_name(107));
  overlay->shutdown();
}

// The service's answer for an earlier pack, held up until after the service went away and the
// next pack was graded here, does not replace that pack's grades.
TEST_F(OfflineAdvice, ALateAnswerDoesNotReplaceANewerPacksLocalGrades) {
  std::atomic<int> calls{0};
  on_analyze([this, &calls](const auto& req, auto& res) {
    if (calls++ == 0) service.hold(req, res);
    grade_first(req, res);
  });
  test::ServiceLine line(service.port);
  write_config(line.url());
  auto overlay = start();
  ASSERT_NO_FATAL_FAILURE(join_event(*overlay));
  append(pack_line(1, 1, {101, 102, 103}));
  WAIT_UNTIL(overlay->session().analyzing);
  ASSERT_TRUE(service.wait_for_held(1));
  line.cut();
  append(pick_line(1, 1, 101));
  append(pack_line(1, 2, {104, 105}));
  WAIT_UNTIL(overlay->session().best_pick == card_name(105));

  service.release();
  // The late answer has come and been handed over once nothing is awaited any more.
  WAIT_UNTIL(analyses() == 1u && !overlay->busy());
  EXPECT_EQ(overlay->session().best_pick, card_name(105));
  expect_call(*overlay, 105, true);
  EXPECT_EQ(analyses(), 1u);
  overlay->shutdown();
}

// Refusals are answers, not an outage: nothing is worked out here. A refused token signs out;
// a failing service shows its error.
TEST_F(OfflineAdvice, RefusalsAreNotStoodInFor) {
  struct Case {
    const char* name;
    int status;
    bool signs_out;
  };
  for (const Case& c : {Case{"401", 401, true}, Case{"500", 500, false}}) {
    SCOPED_TRACE(c.name);
    on_analyze([status = c.status](const auto&, auto& res) {
      res.status = status;
      res.set_content(R"({"message": "grading is down"})", "application/json");
    });
    auto overlay = start();
    QSignalSpy signed_out(overlay.get(), &OverlayApp::logged_out);
    ASSERT_NO_FATAL_FAILURE(join_event(*overlay));
    append(pack_line(1, 1, {101, 102, 103}));
    if (c.signs_out) {
      WAIT_UNTIL(!overlay->active());
      EXPECT_EQ(signed_out.count(), 1);
      EXPECT_EQ(overlay->billing().token(), "");
    } else {
      WAIT_UNTIL(overlay->session().analyze_error == std::string("grading is down"));
      const ui::CallBox& call = *overlay->panel().call();
      EXPECT_EQ(call.label()->text(), "NO GRADES");
      EXPECT_EQ(call.text()->text(),
                "Pellwyn couldn't grade this pack: grading is down. It will try again on the "
                "next pack.");
      EXPECT_TRUE(call.offline_tag()->isHidden());
      EXPECT_EQ(signed_out.count(), 0);
    }
    EXPECT_TRUE(overlay->session().best_pick.empty());
    overlay->shutdown();
    std::ofstream(log_, std::ios::trunc) << "Initialize engine version: 2022.3.42f1\n";
  }
}

}  // namespace
}  // namespace pellwyn::app
