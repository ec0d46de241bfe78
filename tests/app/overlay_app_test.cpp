// The overlay end to end: a real log file, real worker threads, loopback services.
#include "app/overlay_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <chrono>
#include <set>
#include <thread>

#include "app/game_tracker.h"
#include "app/shell_fixture.h"
#include "app/workers.h"
#include "arena/log_backlog.h"
#include "draft/session.h"
#include "services/service_client.h"
#include "services/stored_sign_in.h"
#include "support/fake_backend.h"
#include "ui/artifacts.h"
#include "ui/call_box.h"
#include "ui/deck_window.h"
#include "ui/panel_probe.h"
#include "ui/side_panel.h"
#include "ui/ui_test_app.h"

namespace pellwyn::app {
namespace {

namespace fs = std::filesystem;
using test::card_name;
using test::closed_port;

constexpr int WAIT_MS = 15000;

std::vector<std::string> names(const std::vector<CardPtr>& cards) {
  std::vector<std::string> out;
  for (const auto& c : cards) out.push_back(c->name);
  return out;
}

class OverlayShell : public test::ShellFixture {
 protected:
  std::unique_ptr<OverlayApp> start(platform::Backend* backend = nullptr) {
    auto options = overlay_options();
    options.backend = backend;
    auto overlay = std::make_unique<OverlayApp>(false, false, options);
    overlay->billing().set_token("good-token");
    overlay->show_overlay(Json{{"email", "player@example.com"}});
    return overlay;
  }

  // The panel as the player sees it for a pack the service graded with its usual answer.
  void expect_panel_shows(OverlayApp& overlay, const QString& state, const std::vector<int>& pack) {
    const ui::SidePanel& panel = overlay.panel();
    EXPECT_EQ(ui::probe::plain(panel.subtitle()->text()), state);
    EXPECT_EQ(panel.call()->label()->text(), "TAKE");
    EXPECT_EQ(ui::probe::plain(panel.call()->name()->text()),
              QString::fromStdString(card_name(pack[0])));
    EXPECT_EQ(panel.call()->text()->text(), "Green is open.");
    QStringList rows;
    for (std::size_t i = 0; i < pack.size(); ++i)
      rows << QString::fromStdString(card_name(pack[i])) + (i == 0 ? " A" : " C");
    EXPECT_EQ(ui::probe::pack_row_texts(panel), rows);
    settle();
    save_artifact(&overlay.panel(), "shell_panel_live_draft");
  }

  // The live join of the usual event, then its set's cards loaded.
  void join_event(OverlayApp& overlay) {
    append(join_lines("PremierDraft_TST_20260102"));
    WAIT_UNTIL(overlay.catalog().size() == std::size_t{30});
  }

  // Every telemetry event type recorded so far: uploaded ones and those still queued.
  std::multiset<std::string> telemetry_types(OverlayApp& overlay) {
    std::multiset<std::string> types;
    for (const auto& r : requests_to("/api/telemetry"))
      for (const auto& e : r.json().value("events", Json::array()))
        types.insert(e.value("type", ""));
    for (const auto& e : overlay.telemetry().queued()) types.insert(e.value("type", ""));
    return types;
  }
};

// The catch-up read at start: only a newest pack that nothing has moved past is still on screen.
TEST(Backlog, OnlyANewestPackNothingFollowsIsLive) {
  struct Case {
    std::vector<std::string> kinds;
    std::vector<bool> live;
  };
  for (const Case& c :
       {Case{{"event_join", "pack"}, {false, true}}, Case{{"pack", "pick"}, {false, false}},
        Case{{"pack", "seen_pack"}, {false, false}}, Case{{"pack", "complete"}, {false, false}},
        Case{{"pack", "pick", "pack", "rank"}, {false, false, true, false}}}) {
    std::vector<DraftEvent> events;
    for (const auto& kind : c.kinds) events.push_back(DraftEvent{kind, Json::object(), true});
    arena::mark_backlog(events);
    std::vector<bool> live;
    for (const auto& e : events) live.push_back(e.live);
    EXPECT_EQ(live, c.live) << ::testing::PrintToString(c.kinds);
  }
}

// Three packs of seven picks as the game logs them, after a finished draft that the catch-up
// read replays: the pool and picks come out exactly right, every live pack is graded once and
// the history never is, and a finished pool builds into a deck.
TEST_F(OverlayShell, FollowsALiveDraftAndAsksOncePerPack) {
  append(join_lines("PremierDraft_TST_20250101"));
  append(pack_line(1, 1, {121, 122, 123}));
  append(pick_line(1, 1, 121));
  append(complete_lines("PremierDraft_TST_20250101", {121}));

  testing::FakeBackend game;
  game.arena = platform::ArenaWindow{7, 0, 0, 1600, 900, true, "MTGA"};
  auto overlay = start(&game);
  draft::DraftSession& session = overlay->session();
  WAIT_UNTIL(session.completed);
  EXPECT_TRUE(overlay->log_backlog()) << "a replayed, finished draft is history";

  const std::string event = "PremierDraft_TST_20260102";
  append(join_lines(event));
  WAIT_UNTIL(overlay->catalog().size() == std::size_t{30});

  std::vector<std::string> expected_pool;
  std::size_t analyses = 0;
  for (int pack = 1; pack <= 3; ++pack) {
    const int base = 101 + (pack - 1) * 7;
    for (int pick = 1; pick <= 7; ++pick) {
      std::vector<int> contents;
      for (int id = base + pick - 1; id < base + 7; ++id) contents.push_back(id);
      append(pack_line(pack, pick, contents));
      WAIT_UNTIL(session.pack_number == pack && session.pick_number == pick &&
                 session.pack.size() == contents.size());
      if (contents.size() >= 2) {
        ++analyses;
        WAIT_UNTIL(requests_to("/api/draft/analyze").size() == analyses);
        WAIT_UNTIL(!session.analyzing && !session.grades.empty());
        const Json sent = requests_to("/api/draft/analyze").back().json();
        EXPECT_EQ(sent["packNumber"], pack);
        EXPECT_EQ(sent["pickNumber"], pick);
        EXPECT_EQ(sent["setCode"], "TST");
        EXPECT_EQ(sent["format"], "PremierDraft");
        EXPECT_EQ(sent["pack"][0], card_name(contents[0]));
        EXPECT_EQ(sent["pool"].size(), expected_pool.size());
        EXPECT_EQ(session.best_pick, card_name(contents[0]));
        if (pack == 2 && pick == 3) expect_panel_shows(*overlay, "Pack 2 · Pick 3", contents);
      }
      append(pick_line(pack, pick, contents[0]));
      expected_pool.push_back(card_name(contents[0]));
      WAIT_UNTIL(session.pool.size() == expected_pool.size());
    }
  }
  std::vector<int> pool_ids;
  for (int pack = 0; pack < 3; ++pack)
    for (int pick = 0; pick < 7; ++pick) pool_ids.push_back(101 + pack * 7 + pick);
  append(complete_lines(event, pool_ids));
  WAIT_UNTIL(session.completed);

  EXPECT_EQ(names(session.pool), expected_pool);
  EXPECT_EQ(requests_to("/api/draft/analyze").size(), std::size_t{18});
  for (const auto& r : requests_to("/api/draft/analyze"))
    EXPECT_NE(r.json()["pack"][0], card_name(121)) << "the replayed draft was sent";
  EXPECT_EQ(requests_to("/api/draft/analyze").front().header("Authorization"), "Bearer good-token");

  emit overlay->panel().build_requested();
  ASSERT_NE(overlay->deck_window(), nullptr);
  WAIT_UNTIL(overlay->deck_window()->title() == QString("G deck"));
  settle();
  save_artifact(overlay->deck_window(), "shell_deck_after_build");
  const Json deck = requests_to("/api/draft/deck").at(0).json();
  EXPECT_EQ(deck["pool"].size(), std::size_t{21});
  EXPECT_EQ(deck["format"], "PremierDraft");

  const auto types = telemetry_types(*overlay);
  for (const char* type : {"session_start", "log_event_join", "log_pack", "log_pick",
                           "log_complete", "pack_analyzed", "deck_built"})
    EXPECT_TRUE(types.count(type)) << type;
  EXPECT_EQ(types.count("pack_analyzed"), 18u);
  EXPECT_EQ(types.count("session_start"), 1u);
  overlay->shutdown();
}

// Nobody signed in and a Premier pack arrives live: the panel locks and nothing is sent.
TEST_F(OverlayShell, WithoutASignInLimitedPacksAreLockedAndNotSent) {
  auto overlay = std::make_unique<OverlayApp>(false, false, overlay_options());
  overlay->show_overlay(Json{{"email", "x@example.com"}});
  append(join_lines("PremierDraft_TST_20260102"));
  append(pack_line(1, 1, {101, 102, 103}));
  WAIT_UNTIL(overlay->session().pack.size() == std::size_t{3});
  EXPECT_TRUE(overlay->session().locked);
  EXPECT_EQ(overlay->session().locked_reason, "Sign in to unlock live grades for this event.");
  QTest::qWait(100);
  EXPECT_TRUE(requests_to("/api/draft/analyze").empty());
  overlay->shutdown();
}

// A failed analysis shows in the session and is not retried for the same pack; the next pack
// is sent as usual.
TEST_F(OverlayShell, AFailedAnalysisIsNotRetriedForTheSamePack) {
  on_analyze([](const auto&, auto& res) {
    res.status = 500;
    res.set_content(R"({"message": "grading is down"})", "application/json");
  });
  auto overlay = start();
  ASSERT_NO_FATAL_FAILURE(join_event(*overlay));
  append(pack_line(1, 1, {101, 102, 103}));
  WAIT_UNTIL(overlay->session().analyze_error == std::string("grading is down"));
  EXPECT_EQ(overlay->session().status, "Pellwyn: grading is down");
  overlay->tracker().tick();
  append(pack_line(1, 1, {103, 102, 101}));  // the same pack logged again, in another order
  append(pick_line(1, 1, 101));
  append(pack_line(1, 2, {104, 105}));
  WAIT_UNTIL(requests_to("/api/draft/analyze").size() == std::size_t{2});
  EXPECT_EQ(requests_to("/api/draft/analyze").back().json()["pack"][0], card_name(104));
  overlay->shutdown();
}

// A service that cannot be reached at all is not a grading failure. With the set's printings
// missing, the pack's cards are placeholders nothing here can grade either: the panel says the
// service is out of reach and that the pack is listed without grades.
TEST_F(OverlayShell, AServiceOutOfReachIsSaidSoWhileThePackIsListed) {
  {
    std::lock_guard lock(cards.mutex);
    cards.search_override["tst"] = {500, "{}"};
  }
  write_config("http://127.0.0.1:" + std::to_string(closed_port()));
  auto overlay = start();
  append(join_lines("PremierDraft_TST_20260102"));
  WAIT_UNTIL(!overlay->busy() && cards.count("/cards/search") > 0);
  append(pack_line(1, 1, {101, 102, 103}));
  WAIT_UNTIL(overlay->session().pack.size() == std::size_t{3} && !overlay->session().analyzing &&
             !overlay->session().analyze_error.empty());
  const ui::SidePanel& panel = overlay->panel();
  EXPECT_EQ(panel.call()->label()->text(), "NO GRADES");
  EXPECT_EQ(panel.call()->text()->text(),
            "The Pellwyn service can't be reached right now, so this pack is listed without "
            "grades. Pellwyn will try again on the next pack.");
  EXPECT_EQ(ui::probe::pack_row_texts(panel).size(), 3);
  settle();
  save_artifact(&overlay->panel(), "shell_panel_service_out_of_reach");
  overlay->shutdown();
}

// A catalog load that finds no card service leaves the set empty; the next set loads.
TEST_F(OverlayShell, ACatalogLoadWithoutNetworkDoesNotStopTheNextSet) {
  {
    std::lock_guard lock(cards.mutex);
    cards.search_override["tst"] = {500, "{}"};
    cards.search_pages["tsb"] = cards.search_pages["tst"];
    cards.ratings["TSB|PremierDraft|primary"] = cards.ratings["TST|PremierDraft|primary"];
    cards.ratings.erase("TST|PremierDraft|primary");
  }
  auto overlay = start();
  append(join_lines("PremierDraft_TST_20260102"));
  WAIT_UNTIL(!overlay->busy() && cards.count("/cards/search") > 0);
  EXPECT_EQ(overlay->catalog().size(), 0u);
  append(join_lines("PremierDraft_TSB_20260102"));
  WAIT_UNTIL(overlay->catalog().set_code() == "TSB" && overlay->catalog().size() == 30);
  overlay->shutdown();
}

// Shut-down while an analysis call is blocked on the service waits for it, within the bound.
TEST_F(OverlayShell, ShutdownJoinsAWorkerInItsBlockingCall) {
  on_analyze([this](const auto& req, auto& res) { service.hold(req, res); });
  auto overlay = start();
  ASSERT_NO_FATAL_FAILURE(join_event(*overlay));
  append(pack_line(1, 1, {101, 102, 103}));
  WAIT_UNTIL(overlay->session().analyzing);
  ASSERT_TRUE(service.wait_for_held(1));
  std::thread releaser([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    service.release();
  });
  const auto started = std::chrono::steady_clock::now();
  overlay->shutdown();
  releaser.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_FALSE(overlay->busy());
  overlay.reset();
}

// A pick and the next pack arrive while the service is still grading the last one: the new pack
// is asked for at once, and the late answer for the old pack never shows.
TEST_F(OverlayShell, APackArrivingDuringAnAnalysisIsAskedForAndTheLateAnswerIgnored) {
  std::atomic<int> calls{0};
  on_analyze([this, &calls](const auto& req, auto& res) {
    if (calls++ == 0) service.hold(req, res);
    grade_first(req, res);
  });
  auto overlay = start();
  ASSERT_NO_FATAL_FAILURE(join_event(*overlay));
  append(pack_line(1, 1, {101, 102, 103}));
  WAIT_UNTIL(overlay->session().analyzing);
  ASSERT_TRUE(service.wait_for_held(1));
  append(pick_line(1, 1, 101));
  append(pack_line(1, 2, {104, 105}));
  WAIT_UNTIL(overlay->session().best_pick == card_name(104));
  service.release();
  WAIT_UNTIL(requests_to("/api/draft/analyze").size() == std::size_t{2});
  QTest::qWait(50);  // room for the late answer's queued signal, were it applied
  EXPECT_EQ(overlay->session().best_pick, card_name(104));
  EXPECT_EQ(ui::probe::pack_row_texts(overlay->panel()), (QStringList{"Card 104 A", "Card 105 C"}));
  overlay->shutdown();
}

// The game rewrites its log when it restarts, and a log can be cut short: either way the draft
// goes on from what the new text says, and the pool already drafted stays.
TEST_F(OverlayShell, ALogReplacedOrTruncatedMidDraftIsFollowed) {
  auto overlay = start();
  ASSERT_NO_FATAL_FAILURE(join_event(*overlay));
  append(pack_line(1, 1, {101, 102, 103, 104}));
  append(pick_line(1, 1, 101));
  WAIT_UNTIL(overlay->session().pool.size() == std::size_t{1});

  // Replaced: a new file under the same name, shorter than what was read of the old one.
  const fs::path fresh = dir_ / "Player.log.new";
  std::ofstream(fresh) << pack_line(1, 2, {102, 103, 104});
  fs::rename(fresh, log_);
  WAIT_UNTIL(overlay->session().pick_number == 2 && requests_to("/api/draft/analyze").size() == 2u);

  append(pick_line(1, 2, 102));
  append(pack_line(1, 3, {103, 104, 105}));
  WAIT_UNTIL(overlay->session().pick_number == 3 && requests_to("/api/draft/analyze").size() == 3u);

  // Truncated in place and written again, shorter than before.
  std::ofstream(log_, std::ios::trunc) << pick_line(1, 3, 103) << pack_line(1, 4, {104, 105});
  WAIT_UNTIL(overlay->session().pick_number == 4 && requests_to("/api/draft/analyze").size() == 4u);
  EXPECT_EQ(names(overlay->session().pool),
            (std::vector<std::string>{card_name(101), card_name(102), card_name(103)}));
  EXPECT_EQ(requests_to("/api/draft/analyze").back().json()["pool"].size(), 3u);
  overlay->shutdown();
}

// Lines the draft reader has no use for, and an entry the game never finished writing, do not
// keep the next pack from showing.
TEST_F(OverlayShell, OtherLoggersAndAnUnfinishedEntryDoNotHideTheNextPack) {
  auto overlay = start();
  ASSERT_NO_FATAL_FAILURE(join_event(*overlay));
  std::string noise;
  for (int i = 0; i < 2000; ++i)
    noise += "[Graphics] frame " + std::to_string(i) +
             " {\"fps\": 60, \"gpu\": [1,2,3]}\n"
             "Unloading 3 unused Assets to reduce memory usage.\n";
  append(noise);
  append("[UnityCrossThreadLogger]==> EventJoin {\"id\":\"cut-1\",\"request\":\"{\\\"EventNa\n");
  append(pack_line(1, 1, {101, 102, 103}));
  WAIT_UNTIL(overlay->session().best_pick == card_name(101));
  EXPECT_EQ(requests_to("/api/draft/analyze").size(), 1u);
  overlay->shutdown();
}

// The service fails in the ways services do: the panel says so, the program goes on to the next
// pack, and nothing stored (sign-in, settings) is touched.
TEST_F(OverlayShell, BadServiceAnswersAreShownAndNothingStoredIsLost) {
  struct Case {
    const char* name;
    std::function<void(const httplib::Request&, httplib::Response&)> answer;
    QString call_label;
    QString call_text;
  };
  const QString no_grades =
      "Pellwyn couldn't grade this pack: %1. It will try again on the next pack.";
  const std::vector<Case> cases = {
      {"500 without a body", [](const auto&, auto& res) { res.status = 500; }, "NO GRADES",
       no_grades.arg("HTTP 500")},
      {"garbage",
       [](const auto&, auto& res) { res.set_content("{\"picks\": [", "application/json"); },
       "NO GRADES", no_grades.arg("The service's answer is not valid JSON")},
      {"empty 200",
       [](const auto&, auto& res) { res.set_content("", "application/json"); },
       "WAITING",
       {}},
      // No answer in time is an outage, not a refusal: the pack is graded on this computer.
      {"time-out", [this](const auto& req, auto& res) { service.hold(req, res); }, "TAKE", {}},
  };
  save_auth(Json{{"token", "good-token"}, {"email", "player@example.com"}});
  auto options = overlay_options();
  options.service_timeouts.analyze_s = 0.5;
  auto overlay = std::make_unique<OverlayApp>(false, false, options);
  overlay->show_overlay(Json{{"email", "player@example.com"}});
  ASSERT_NO_FATAL_FAILURE(join_event(*overlay));
  const std::string stored_config = read_file(config::config_path());

  int pick = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_analyze(c.answer);
    ++pick;
    append(pack_line(1, pick, {101 + pick, 102 + pick, 103 + pick}));
    WAIT_UNTIL(overlay->session().pick_number == pick &&
               requests_to("/api/draft/analyze").size() ==
                   static_cast<std::size_t>(pick) - (c.name == std::string("time-out") ? 1 : 0));
    WAIT_UNTIL(!overlay->session().analyzing);
    const ui::SidePanel& panel = overlay->panel();
    EXPECT_EQ(panel.call()->label()->text(), c.call_label);
    if (!c.call_text.isEmpty()) {
      EXPECT_EQ(panel.call()->text()->text(), c.call_text);
    }
    append(pick_line(1, pick, 101 + pick));
  }
  service.release();
  on_analyze(nullptr);
  append(pack_line(2, 1, {120, 121}));
  WAIT_UNTIL(overlay->session().best_pick == card_name(120));
  overlay->shutdown();
  EXPECT_EQ(read_file(config::config_path()), stored_config);
  EXPECT_EQ(load_auth().value("token", ""), "good-token");
  clear_auth();
}

}  // namespace
}  // namespace pellwyn::app
