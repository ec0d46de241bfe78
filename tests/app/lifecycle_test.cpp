// The overlay's life around the service: quitting while it hangs, signing out and in again, the
// tray's own sign-out, and the demo beside a stored sign-in.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "app/game_tracker.h"
#include "app/overlay_app.h"
#include "app/shell_fixture.h"
#include "app/workers.h"
#include "draft/session.h"
#include "services/service_client.h"
#include "support/log_capture.h"
#include "ui/settings_window.h"
#include "ui/side_panel.h"

namespace pellwyn::app {
namespace {

using test::card_name;

const std::string EVENT = "PremierDraft_TST_20260102";

// A gate the service's handlers wait at until the test opens it (or the fixture ends).
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(60), [this] { return open_; });
  }
  int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

class Lifecycle : public test::ShellFixture {
 protected:
  void TearDown() override {
    gate.open();
    service.stop();  // its handlers may still be leaving the gate
    ShellFixture::TearDown();
  }

  OverlayOptions options() {
    OverlayOptions o = overlay_options();
    o.always_make_tray = true;
    return o;
  }

  std::unique_ptr<OverlayApp> start(const std::optional<Json>& account = Json{
                                        {"email", "player@example.com"}}) {
    auto overlay = std::make_unique<OverlayApp>(false, false, options());
    overlay->billing().set_token("good-token");
    overlay->show_overlay(account);
    return overlay;
  }

  static void sign_out(OverlayApp& overlay) { emit overlay.settings().logout_requested(); }

  // Whether any event of `type` went to the service or waits in the queue.
  bool telemetry_has(OverlayApp& overlay, const std::string& type) {
    for (const auto& r : requests_to("/api/telemetry"))
      for (const auto& e : r.json().value("events", Json::array()))
        if (e.value("type", "") == type) return true;
    for (const auto& e : overlay.telemetry().queued())
      if (e.value("type", "") == type) return true;
    return false;
  }

  Gate gate;
};

// Every kind of request held by the service at once: the analysis, the deck, the account check
// and a telemetry upload (and the last one at quit). Quitting cancels them all instead of
// waiting out their time-outs or the join bound, and leaves no thread behind.
TEST_F(Lifecycle, QuittingWithEveryRequestHeldDoesNotWaitForTheService) {
  on_analyze([this](const auto&, auto&) { gate.wait(); });
  for (const char* path : {"/api/draft/deck", "/api/me", "/api/telemetry"})
    on(path, [this](const auto&, auto&) { gate.wait(); });

  LogCapture log;
  auto overlay = start(std::nullopt);  // no account record: it is asked for
  append(join_lines(EVENT));
  WAIT_UNTIL(overlay->catalog().size() == std::size_t{30});
  append(pack_line(1, 1, {101, 102, 103}));
  for (int id = 101; id <= 125; ++id)
    overlay->session().pool.push_back(overlay->catalog().get_by_name(card_name(id)));
  emit overlay->panel().build_requested();
  for (int i = 0; i < 30; ++i) overlay->telemetry().record("filler");
  WAIT_UNTIL(gate.waiting() == 4);

  const auto started = std::chrono::steady_clock::now();
  overlay->shutdown();
  overlay.reset();
  const auto took = std::chrono::steady_clock::now() - started;
  const double seconds = std::chrono::duration<double>(took).count();
  RecordProperty("quit_seconds", std::to_string(seconds));
  std::printf("quit with a hung service took %.3f s\n", seconds);

  // Far below the join bound (20 s) and the requests' own time-outs: nothing was waited out.
  EXPECT_LT(took, std::chrono::seconds(10));
  for (const QString& line : log.lines())
    EXPECT_FALSE(line.contains("left running")) << line.toStdString();
}

// The card service holds its answers to a catalog load or to a set look-up: quitting cancels
// those requests too, instead of waiting out their time-outs or the join bound.
TEST_F(Lifecycle, QuittingWhileTheCardServiceHoldsItsAnswersDoesNotWaitForIt) {
  struct Case {
    const char* name;
    std::string held;
    std::string log;
  };
  const Case cases[] = {{"catalog load", "/cards/search", join_lines(EVENT)},
                        {"set detection", "/cards/arena/101", pack_line(1, 1, {101, 102, 103})}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(cards.mutex);
      cards.trickles.clear();
      // A byte every 200 ms: never a stall, never an answer.
      cards.trickles[c.held] = {1, std::chrono::milliseconds(200), 1'000'000};
    }
    std::ofstream(log_, std::ios::trunc) << "Initialize engine version: 2022.3.42f1\n";
    LogCapture log;
    auto overlay = start();
    append(c.log);  // after the catch-up read: live
    WAIT_UNTIL(cards.count(c.held) > 0);
    ASSERT_TRUE(overlay->busy());

    const auto started = std::chrono::steady_clock::now();
    overlay->shutdown();
    overlay.reset();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("quit with the card service holding a %s took %.3f s\n", c.name, seconds);
    EXPECT_LT(seconds, 10.0);
    for (const QString& line : log.lines())
      EXPECT_FALSE(line.contains("left running")) << line.toStdString();
  }
}

// After a sign-out nothing is recorded or uploaded under the old account, though the log goes
// on; what was recorded before still leaves under its own token.
TEST_F(Lifecycle, SigningOutEndsTheAccountsTelemetry) {
  auto overlay = start();
  append(join_lines(EVENT));
  WAIT_UNTIL(overlay->catalog().size() == std::size_t{30});
  ASSERT_TRUE(telemetry_has(*overlay, "session_start"));

  sign_out(*overlay);
  append(pack_line(1, 1, {101, 102, 103}));
  WAIT_UNTIL(overlay->session().pack.size() == std::size_t{3});
  EXPECT_TRUE(overlay->telemetry().queued().empty());
  overlay->shutdown();
  EXPECT_FALSE(telemetry_has(*overlay, "log_pack"));
}

// Signed out mid-draft, the pack locks; signing back in unlocks it at once and asks for its
// grades, without waiting for the next pack.
TEST_F(Lifecycle, SigningBackInMidDraftUnlocksThePackOnScreen) {
  auto overlay = start();
  sign_out(*overlay);
  append(join_lines(EVENT));
  append(pack_line(1, 1, {101, 102, 103}));
  WAIT_UNTIL(overlay->session().pack.size() == std::size_t{3});
  ASSERT_TRUE(overlay->session().locked);

  overlay->billing().set_token("good-token");
  overlay->show_overlay(Json{{"email", "player@example.com"}});
  EXPECT_FALSE(overlay->session().locked);
  WAIT_UNTIL(!requests_to("/api/draft/analyze").empty());
  overlay->shutdown();
}

// An account check still waiting when the player signs out is dropped: the next sign-in asks
// afresh, and the old check's late refusal does not sign the new session out.
TEST_F(Lifecycle, AnAccountCheckFromBeforeSignOutCannotEndTheNextSession) {
  std::atomic<int> checks{0};
  on("/api/me", [&](const auto&, auto& res) {
    if (checks++ == 0) {
      gate.wait();
      res.status = 401;
      return;
    }
    res.set_content(R"({"email": "again@example.com"})", "application/json");
  });
  auto overlay = start(std::nullopt);
  WAIT_UNTIL(gate.waiting() == 1);
  sign_out(*overlay);
  ASSERT_FALSE(overlay->active());

  overlay->billing().set_token("good-token");
  overlay->show_overlay(std::nullopt);
  WAIT_UNTIL(overlay->session().account_email == "again@example.com");
  gate.open();
  WAIT_UNTIL(requests_to("/api/me").size() == std::size_t{2});
  QTest::qWait(200);  // lets a late answer through, were it still listened to
  EXPECT_TRUE(overlay->active());
  EXPECT_EQ(overlay->billing().token(), "good-token");
  overlay->shutdown();
}

// The tray's "Sign out" signs out while its own menu is still delivering the click: the menu and
// the icon go once that is over, not under it.
TEST_F(Lifecycle, TheTraysSignOutRemovesTheTrayAfterItsClick) {
  auto overlay = start();
  ASSERT_NE(overlay->tray(), nullptr);
  QPointer<QMenu> menu = overlay->tray()->contextMenu();
  ASSERT_FALSE(menu.isNull());
  QAction* entry = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == "Sign out") entry = action;
  ASSERT_NE(entry, nullptr);

  entry->trigger();
  EXPECT_FALSE(menu.isNull()) << "the menu was deleted under its own click";
  EXPECT_FALSE(overlay->active());
  EXPECT_EQ(overlay->tray(), nullptr);
  WAIT_UNTIL(menu.isNull());
  overlay->shutdown();
}

// The demo with a stored sign-in keeps its own grades and never asks the service about its pack.
TEST_F(Lifecycle, TheDemoWithAStoredSignInKeepsItsGrades) {
  auto overlay = std::make_unique<OverlayApp>(true, false, options());
  overlay->billing().set_token("good-token");
  overlay->show_overlay(Json{{"email", "player@example.com"}});
  ASSERT_EQ(overlay->session().set_code, "DEMO");
  ASSERT_FALSE(overlay->session().grades.empty());
  for (int i = 0; i < 3; ++i) overlay->tracker().tick();
  QTest::qWait(200);
  EXPECT_TRUE(requests_to("/api/draft/analyze").empty());
  EXPECT_FALSE(overlay->session().grades.empty());
  EXPECT_FALSE(overlay->session().analyzing);
  overlay->shutdown();
}

// A set seen for the first time: the pack's names are known as soon as the card rows are in,
// while the art is still being hashed.
TEST_F(Lifecycle, NamesComeWithTheCardRowsNotAfterTheArtHashing) {
  {
    std::lock_guard lock(cards.mutex);
    for (auto& row : cards.search_pages["tst"][0]) {
      const std::string file = std::to_string(row["arena_id"].get<int>()) + ".png";
      row["image_uris"] = {{"normal", cards.url("/img/" + file)}};
      cards.images[file] = {200, test::png_bytes(row["arena_id"].get<int>()), "image/png"};
    }
    // Each picture takes a second: the walk over the set takes half a minute.
    for (int id = 101; id <= 130; ++id)
      cards.trickles["/img/" + std::to_string(id) + ".png"] = {1, std::chrono::milliseconds(10),
                                                               100};
  }
  auto overlay = start();
  append(join_lines(EVENT) + pack_line(1, 1, {101, 102, 103}));
  WAIT_UNTIL(overlay->session().pack.size() == std::size_t{3});
  WAIT_UNTIL(overlay->session().pack[0]->name == card_name(101));
  EXPECT_TRUE(overlay->busy()) << "the art hashing had already ended: the case shows nothing";
  for (const auto& card : overlay->session().pack)
    EXPECT_EQ(card->name.rfind("Unknown", 0), std::string::npos) << card->name;
  overlay->shutdown();
}

// Cancel on an update download whose server has gone quiet ends it at once, not when the
// transfer's low-speed limit runs out, and leaves nothing in the download folder.
TEST_F(Lifecycle, CancellingAStalledUpdateDownloadEndsItAtOnce) {
  std::atomic<bool> stalled{false};
  service.server.Get("/dl/Stalled-2.0.exe", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(10'000'000, "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == 0)
                                 return sink.write(std::string(1000, 'x').data(), 1000);
                               stalled = true;
                               gate.wait();
                               return false;
                             });
  });
  QTemporaryDir folder;
  const std::filesystem::path directory(folder.path().toStdString());
  UpdateDownloadThread download(service.url() + "/dl/Stalled-2.0.exe", directory);
  bool cancelled = false, failed = false;
  QObject::connect(&download, &UpdateDownloadThread::cancelled, [&] { cancelled = true; });
  QObject::connect(&download, &UpdateDownloadThread::failed, [&] { failed = true; });
  download.start();
  WAIT_UNTIL(stalled.load());
  download.stop();
  WAIT_UNTIL(cancelled || failed);
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(std::filesystem::is_empty(directory));
}

}  // namespace
}  // namespace pellwyn::app
