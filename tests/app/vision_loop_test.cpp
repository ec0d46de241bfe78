// The vision loop: the worker's bookkeeping pass by pass, and the whole overlay seeing a draft
// screen through a fake game window (real log, real catalog loading, real threads).
#include <gtest/gtest.h>

#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/overlay_app.h"
#include "app/shell_fixture.h"
#include "app/vision_scene.h"
#include "app/vision_worker.h"
#include "arena/log_parser.h"
#include "data/catalog.h"
#include "draft/session.h"
#include "services/service_client.h"
#include "ui/settings_window.h"
#include "ui/stamp_overlay.h"
#include "ui/ui_test_app.h"
#include "vision/autocal.h"
#include "vision/ocr.h"

namespace pellwyn::app {
namespace {

using test::FakeScreen;
namespace fs = std::filesystem;

// The pack as the screen lays it out (reading order), deliberately not the log's order.
const std::vector<int> PACK = {112, 103, 118, 101, 109, 115, 106, 120,
                               104, 111, 117, 102, 108, 114, 105};

std::vector<int> sorted(std::vector<int> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<std::string> names_of(const std::vector<int>& ids) {
  std::vector<std::string> out;
  for (int id : ids) out.push_back(test::card_name(id));
  return out;
}

std::vector<std::string> names_of(const std::vector<SlotMatch>& matches) {
  std::vector<std::string> out;
  for (const auto& m : matches) out.push_back(m.card ? m.card->name : std::string("-"));
  return out;
}

// The screen with the pool column beside the pack lit up, as the game animates it.
QImage with_glow(const QImage& screen) {
  QImage out = screen.copy();
  QPainter p(&out);
  p.fillRect(
      QRectF(out.width() * 0.875, out.height() * 0.1, out.width() * 0.125, out.height() * 0.85),
      QColor(255, 255, 255, 90));
  return out;
}

// The screens the tests show, drawn once: the full pack, the same pack while the screen around
// it moves, the pack after its last card was taken (also while the pick lands in the lit-up
// pool column), and that pack with a pop-up over the art of one card.
struct Screens {
  testgen::DraftFrame pack = test::pack_frame(PACK);
  QImage animated = with_glow(pack.image);
  std::vector<int> rest{PACK.begin(), PACK.end() - 1};
  testgen::DraftFrame picked = test::pack_frame(rest);
  QImage picked_lit = with_glow(picked.image);
  testgen::DraftFrame popup = test::with_popup_over_art(picked, 10);
  QImage empty = test::empty_screen();
  std::map<int, QImage> cards = test::framed_cards(pack, PACK);
};
const Screens& screens() {
  static const Screens s;
  return s;
}

// ---- the worker on its own, one pass at a time ----------------------------------------------

class VisionLoopPasses : public ::testing::Test {
 protected:
  void SetUp() override {
    vision::set_ocr_loader([] { return nullptr; });
    char pattern[] = "/tmp/pellwyn-vision-XXXXXX";
    dir_ = mkdtemp(pattern);
    setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    ASSERT_EQ(screens().cards.size(), PACK.size());
    load_catalog(true);
    screen_.set_window(FakeScreen::window_at(100, 50));
  }
  void TearDown() override {
    fs::remove_all(dir_);
    unsetenv("XDG_DATA_HOME");
  }

  void load_catalog(bool hashes) {
    test::write_card_cache(dir_ / "cache", screens().cards, hashes);
    // Nothing listens on port 9: the ratings are simply missing.
    catalog_ = std::make_unique<data::Catalog>(
        data::CatalogSources{"http://127.0.0.1:9", "", "http://127.0.0.1:9"}, dir_ / "cache");
    catalog_->ensure("TST");
    ASSERT_EQ(catalog_->load_art_hashes(), hashes ? 15 : 0);
    worker_.reset();
  }

  VisionWorker& worker(SlotFinder find = vision::detect_slots) {
    if (!worker_) {
      VisionOptions options;
      options.find_slots = [this, find](const vision::RgbImage& frame, int expected) {
        ++detections_;
        return find(frame, expected);
      };
      worker_ = std::make_unique<VisionWorker>(*catalog_, screen_, options);
      QObject::connect(worker_.get(), &VisionWorker::pack,
                       [this](const std::vector<SlotMatch>& m) { reports_.push_back(m); });
      QObject::connect(worker_.get(), &VisionWorker::frame_rect,
                       [this](const QRect& r) { rects_.push_back(r); });
      QObject::connect(worker_.get(), &VisionWorker::lost, [this] { ++lost_; });
      QObject::connect(worker_.get(), &VisionWorker::status,
                       [this](const QString& s) { statuses_.push_back(s.toStdString()); });
      QObject::connect(worker_.get(), &VisionWorker::finished, [this] { finished_ = true; });
    }
    return *worker_;
  }

  // The tracker's facts: the log named the pack, the game window is wherever the screen says.
  void feed(bool in_draft = true, bool stamps_in_frames = false, int pack_size = 15) {
    VisionInputs in;
    in.arena = screen_.find_arena();
    in.in_draft = in_draft;
    in.stamps_in_frames = stamps_in_frames;
    in.pack_size = pack_size;
    for (int id : sorted(PACK)) in.candidates.push_back(catalog_->get_by_arena_id(id));
    worker().set_inputs(in);
  }

  fs::path dir_;
  std::unique_ptr<data::Catalog> catalog_;
  FakeScreen screen_;
  std::unique_ptr<VisionWorker> worker_;
  int detections_ = 0;
  std::vector<std::vector<SlotMatch>> reports_;
  std::vector<QRect> rects_;
  int lost_ = 0;
  bool finished_ = false;
  std::vector<std::string> statuses_;
};

// A reading is reported three times and then left alone while the screen is still; motion with
// the same cards is examined but not reported; two readings without the pack are forgiven, the
// third reports it lost; a draft that ends drops the pack at once.
TEST_F(VisionLoopPasses, ReportsEachReadingThreeTimesAndLosesThePackAfterThreeMisses) {
  const QImage &pack = screens().pack.image, &animated = screens().animated,
               &empty = screens().empty;
  struct Step {
    const QImage* picture;
    bool in_draft;
    int reported, detected, lost;
  };
  const Step steps[] = {
      {&pack, true, 1, 1, 0},  {&pack, true, 1, 1, 0},  {&pack, true, 1, 1, 0},
      {&pack, true, 0, 1, 0},  {&pack, true, 0, 0, 0},  {&animated, true, 0, 1, 0},
      {&empty, true, 0, 1, 0}, {&empty, true, 0, 1, 0}, {&pack, true, 1, 1, 0},
      {&empty, true, 0, 1, 0}, {&empty, true, 0, 1, 0}, {&empty, true, 0, 1, 1},
      {&empty, true, 0, 1, 0}, {&pack, true, 1, 1, 0},  {&pack, false, 0, 0, 1},
      {&pack, false, 0, 0, 0},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("pass " + std::to_string(i + 1));
    const Step& step = steps[i];
    screen_.show(*step.picture);
    feed(step.in_draft);
    const std::size_t reports = reports_.size();
    const int detections = detections_, lost = lost_;
    worker().pass();
    EXPECT_EQ(static_cast<int>(reports_.size() - reports), step.reported);
    EXPECT_EQ(detections_ - detections, step.detected);
    EXPECT_EQ(lost_ - lost, step.lost);
  }
  ASSERT_EQ(reports_.size(), rects_.size()) << "every report comes with its frame's rectangle";
  EXPECT_EQ(rects_.front(), QRect(100, 50, 960, 540));
  for (const auto& report : reports_) EXPECT_EQ(names_of(report), names_of(PACK));
  EXPECT_TRUE(statuses_.empty()) << statuses_.front();
}

// The card finder is asked for no more cards than a pack can hold: a pack size past that is no
// pack (its log entry was damaged), and the usual pack is looked for instead.
TEST_F(VisionLoopPasses, AsksTheFinderForNoMoreCardsThanAPackHolds) {
  std::vector<int> asked;
  worker([&](const vision::RgbImage&, int expected) {
    asked.push_back(expected);
    return std::optional<std::vector<vision::Slot>>();
  });
  screen_.show(screens().pack.image);
  const int most = static_cast<int>(arena::MAX_PACK_CARDS);
  for (const int size : {14, most, most + 1, 20000, 0}) {
    feed(true, false, size);
    worker().pass();
  }
  EXPECT_EQ(asked,
            (std::vector<int>{14, most, DEFAULT_PACK_SIZE, DEFAULT_PACK_SIZE, DEFAULT_PACK_SIZE}));
}

// A settled pack is read and reported again after the game window went missing for a moment,
// although the screen itself never changed: the overlay dropped the pack meanwhile.
TEST_F(VisionLoopPasses, APackIsReportedAgainAfterTheGameWindowWentMissing) {
  screen_.show(screens().pack.image);
  feed();
  for (int i = 0; i < 5; ++i) worker().pass();
  ASSERT_EQ(reports_.size(), 3u) << "the reading settled";
  VisionInputs gone;
  gone.in_draft = true;
  worker().set_inputs(gone);
  worker().pass();
  EXPECT_EQ(lost_, 1);
  feed();
  worker().pass();
  ASSERT_EQ(reports_.size(), 4u);
  EXPECT_EQ(names_of(reports_.back()), names_of(PACK));
}

// Outside a draft the loop does not even grab.
TEST_F(VisionLoopPasses, IdlesWithoutGrabbingOutsideADraft) {
  screen_.show(screens().pack.image);
  feed(false);
  worker().pass();
  worker().set_inputs({});
  worker().pass();
  EXPECT_EQ(screen_.grabs(), 0);
  EXPECT_TRUE(reports_.empty());
}

// What the loop cannot read is said once on the status line, the loop goes on, and once the
// input is sound again the pack is read.
TEST_F(VisionLoopPasses, BadInputIsReportedOnceAndTheLoopGoesOn) {
  struct Case {
    const char* name;
    platform::ArenaWindow window;
    QImage picture;
    bool window_capture, art;
    std::string status;
  };
  const QImage& pack = screens().pack.image;
  const Case cases[] = {
      {"no picture", FakeScreen::window_at(100, 50), QImage(), true, true,
       "Vision: the game window could not be captured (960 x 540 at 100, 50)"},
      {"1 x 1 picture", FakeScreen::window_at(100, 50), pack.copy(0, 0, 1, 1), true, true,
       "Vision: the picture of the game window is 1 x 1 pixels, too small to read"},
      {"20000 x 10 picture", FakeScreen::window_at(100, 50), pack.scaled(20000, 10), true, true,
       "Vision: the picture of the game window is 20000 x 10 pixels, too small to read"},
      {"window of no size", FakeScreen::window_at(100, 50, 0, 0), pack, true, true,
       "Vision: the game window has no area (0 x 0)"},
      {"window off every screen", FakeScreen::window_at(-40000, -40000), pack, false, true,
       "Vision: the game window could not be captured (960 x 540 at -40000, -40000)"},
      {"catalog without art hashes", FakeScreen::window_at(100, 50), pack, true, false,
       "Vision: no card art is known yet, so the cards on screen cannot be recognised"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_catalog(c.art);
    statuses_.clear();
    reports_.clear();
    screen_.set_window(c.window);
    screen_.set_window_capture(c.window_capture);
    screen_.show(c.picture);
    feed();
    worker().pass();
    worker().pass();
    EXPECT_EQ(statuses_, std::vector<std::string>{c.status});
    EXPECT_TRUE(reports_.empty());

    if (!c.art) load_catalog(true);
    screen_.set_window(FakeScreen::window_at(100, 50));
    screen_.set_window_capture(true);
    screen_.show(pack);
    feed();
    worker().pass();
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(names_of(reports_.front()), names_of(PACK));
    if (c.art) {
      EXPECT_EQ(statuses_.back(), "Vision: reading the game window");
    }
  }
}

// A photograph of the screen region shows the stamps over the cards when nothing keeps them out
// of captures: the cards are then read from a frame taken while the stamps are hidden, and they
// are always put back. A window whose own contents are read needs none of that.
TEST_F(VisionLoopPasses, ScreenPhotographsAreReadWithTheStampsHidden) {
  const testgen::DraftFrame& pack = screens().pack;
  QImage stamped = pack.image.copy();
  {
    QPainter p(&stamped);
    for (const QRectF& card : pack.cards)
      p.fillRect(QRectF(card.left() + card.width() * 0.05, card.top() + card.height() * 0.08,
                        card.width() * 0.9, card.height() * 0.58),
                 QColor(61, 220, 132));
  }
  struct Case {
    const char* name;
    bool stamps_in_frames, window_capture, ui_answers;
    std::vector<std::string> calls;
    bool read_right;
  };
  const Case cases[] = {
      {"stamps in the photograph", true, false, true, {"hide", "show"}, true},
      {"stamps read as they are", false, false, true, {}, false},
      {"window contents read", true, true, true, {}, true},
      {"the stamps never go", true, false, false, {"hide", "show"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    worker_.reset();
    reports_.clear();
    std::vector<std::string> calls;
    QObject::connect(&worker(), &VisionWorker::hide_stamps, [&] {
      calls.push_back("hide");
      if (!c.ui_answers) return;
      screen_.show(pack.image);
      worker().stamps_hidden();
    });
    QObject::connect(&worker(), &VisionWorker::show_stamps, [&] {
      calls.push_back("show");
      screen_.show(stamped);
    });
    screen_.set_window_capture(c.window_capture);
    screen_.show(c.window_capture ? pack.image : stamped);
    feed(true, c.stamps_in_frames);
    worker().pass();
    EXPECT_EQ(calls, c.calls);
    const bool right = reports_.size() == 1 && names_of(reports_.front()) == names_of(PACK);
    EXPECT_EQ(right, c.read_right);
  }
  screen_.set_window_capture(true);
}

// A grab that throws while the stamps are away still brings them back.
TEST_F(VisionLoopPasses, TheStampsComeBackWhenTheGrabWithoutThemThrows) {
  std::vector<std::string> calls;
  QObject::connect(&worker(), &VisionWorker::hide_stamps, [&] {
    calls.push_back("hide");
    screen_.break_capture();
    worker().stamps_hidden();
  });
  QObject::connect(&worker(), &VisionWorker::show_stamps, [&] { calls.push_back("show"); });
  screen_.set_window_capture(false);
  screen_.show(screens().pack.image);
  feed(true, true);
  EXPECT_THROW(worker().pass(), std::runtime_error);
  EXPECT_EQ(calls, (std::vector<std::string>{"hide", "show"}));
  screen_.set_window_capture(true);
}

// An error ends the loop for good: the status says why, the note is left for the next run's
// diagnostic report, and finished is still emitted.
TEST_F(VisionLoopPasses, AnErrorStopsTheLoopWithAStatusAndANote) {
  screen_.show(screens().pack.image);
  worker([](const vision::RgbImage&, int) -> std::optional<std::vector<vision::Slot>> {
    throw std::runtime_error("detector exploded");
  });
  feed();
  worker().run();  // returns: the loop has ended
  EXPECT_EQ(statuses_, std::vector<std::string>{"Vision stopped: detector exploded"});
  EXPECT_TRUE(finished_);
  std::ifstream note(dir_ / "Pellwyn" / "vision-error.txt");
  ASSERT_TRUE(note) << "no note in " << config::appdata();
  std::string when, what;
  std::getline(note, when);
  std::getline(note, what);
  EXPECT_TRUE(QDateTime::fromString(QString::fromStdString(when), "yyyy-MM-dd HH:mm:ss").isValid())
      << when;
  EXPECT_EQ(what, "std::runtime_error: detector exploded");
}

// ---- the whole overlay ------------------------------------------------------------------------

const std::string EVENT = "PremierDraft_TST_20260102";

class VisionLoop : public test::ShellFixture {
 protected:
  void SetUp() override {
    ShellFixture::SetUp();
    vision::set_ocr_loader([] { return nullptr; });
    // Every card gets an image on the card service: the pack's cards as the screen frames them,
    // the others as whole faces.
    static const std::map<int, std::string> pngs = [] {
      std::map<int, std::string> out;
      for (int id = 101; id <= 130; ++id) {
        const auto framed = screens().cards.find(id);
        out[id] =
            test::png_of(framed != screens().cards.end() ? framed->second : test::card_face(id));
      }
      return out;
    }();
    std::lock_guard lock(cards.mutex);
    for (auto& row : cards.search_pages["tst"][0]) {
      const int id = row["arena_id"].get<int>();
      const std::string file = std::to_string(id) + ".png";
      row["image_uris"] = {{"normal", cards.url("/img/" + file)}};
      cards.images[file] = {200, pngs.at(id), "image/png"};
    }
  }

  std::unique_ptr<OverlayApp> start() {
    OverlayOptions options = overlay_options();
    options.backend = &screen;
    options.vision.scan_interval_s = 0.02;
    options.vision.idle_interval_s = 0.02;
    options.vision.settled_interval_s = 0.02;
    options.vision.find_slots = [this](const vision::RgbImage& frame, int expected) {
      ++detections;
      return vision::detect_slots(frame, expected);
    };
    auto overlay = std::make_unique<OverlayApp>(false, false, options);
    overlay->billing().set_token("good-token");
    overlay->show_overlay(Json{{"email", "player@example.com"}});
    VisionWorker* worker = overlay->vision_worker();
    EXPECT_NE(worker, nullptr);
    if (!worker) return overlay;
    QObject::connect(worker, &VisionWorker::pack, overlay.get(),
                     [this](const std::vector<SlotMatch>& m) { reports.push_back(names_of(m)); });
    QObject::connect(worker, &VisionWorker::lost, overlay.get(), [this] { ++lost; });
    QObject::connect(worker, &VisionWorker::status, overlay.get(),
                     [this](const QString& s) { statuses.push_back(s.toStdString()); });
    return overlay;
  }

  // Every card of the session's pack has a stamp, on a rectangle the screen reported.
  static bool stamped(OverlayApp& overlay, std::size_t cards) {
    const auto& rows = overlay.stamps().advice();
    if (rows.size() != cards || overlay.session().pack.size() != cards) return false;
    return std::all_of(rows.begin(), rows.end(), [&](const PackAdvice& row) {
      return row.slot && *row.slot >= 0 &&
             *row.slot < static_cast<int>(overlay.screen_slots().size());
    });
  }

  // Each stamp lies on the true rectangle of the card it names, and is painted there.
  static void expect_stamps_on(OverlayApp& overlay, const testgen::DraftFrame& frame,
                               const std::vector<int>& screen_ids) {
    const std::vector<std::string> names = names_of(screen_ids);
    const QImage painted = overlay.stamps().grab().toImage();
    for (const PackAdvice& row : overlay.stamps().advice()) {
      SCOPED_TRACE(row.card.name);
      ASSERT_TRUE(row.slot);
      const auto at = std::find(names.begin(), names.end(), row.card.name);
      ASSERT_NE(at, names.end()) << "a stamp for a card not on screen";
      const vision::Slot slot = overlay.screen_slots().at(static_cast<std::size_t>(*row.slot));
      const QRectF truth = frame.cards[static_cast<std::size_t>(at - names.begin())];
      EXPECT_LT(
          testgen::edge_error({slot}, {truth}, frame.image.width(), frame.image.height()).worst,
          0.2);
      const QRect badge =
          ui::badge_geometry(slot.pixel_rect(painted.width(), painted.height()), false).badge;
      EXPECT_GT(qAlpha(painted.pixel(badge.left() + 4, badge.center().y())), 150)
          << "no badge painted on the card";
    }
  }

  // How many of the latest reports repeat the newest one.
  int repeats_of_latest() const {
    int n = 0;
    for (auto it = reports.rbegin(); it != reports.rend() && *it == reports.back(); ++it) ++n;
    return n;
  }

  FakeScreen screen;
  std::atomic<int> detections{0};
  std::vector<std::vector<std::string>> reports;
  int lost = 0;
  std::vector<std::string> statuses;
};

// The log names the pack and the screen shows it in another order: every stamp lands on its own
// card, a still screen costs no detection, a pick moves the stamps to the smaller pack, a pop-up
// over one card's art changes nothing, the stamps follow the game window, and the pack leaving
// the screen takes them away.
TEST_F(VisionLoop, StampsFollowThePackOnScreen) {
  const Screens& s = screens();
  auto overlay = start();
  draft::DraftSession& session = overlay->session();
  screen.set_window(FakeScreen::window_at(100, 50));
  append(join_lines(EVENT));
  WAIT_UNTIL(overlay->catalog().size() == 30u);

  screen.show(s.pack.image);
  append(pack_line(1, 1, sorted(PACK)));
  WAIT_UNTIL(session.source == PackSource::Fused && stamped(*overlay, 15));
  expect_stamps_on(*overlay, s.pack, PACK);
  for (std::size_t i = 0; i < session.pack.size(); ++i) {
    const auto at = std::find(PACK.begin(), PACK.end(), session.pack[i]->arena_id.value_or(0));
    EXPECT_EQ(session.pack_slots[i], static_cast<int>(at - PACK.begin())) << session.pack[i]->name;
  }
  EXPECT_EQ(overlay->stamps().geometry(), QRect(100, 50, 960, 540));

  // Still: once the reading has been reported three times, grabs go on and detection stops.
  int seen = -1, grabs_then = 0;
  WAIT_UNTIL(([&] {
    if (detections != seen) seen = detections, grabs_then = screen.grabs();
    return screen.grabs() - grabs_then >= 8;
  }()));
  EXPECT_EQ(reports.back(), names_of(PACK));
  EXPECT_EQ(repeats_of_latest(), 3);

  // A pick: the log names the smaller pack, the screen places it.
  screen.show(s.picked_lit);
  append(pick_line(1, 1, PACK.back()));
  append(pack_line(1, 2, sorted(s.rest)));
  WAIT_UNTIL(session.pick_number == 2 && session.source == PackSource::Fused &&
             stamped(*overlay, 14));
  expect_stamps_on(*overlay, s.picked, s.rest);

  // A pop-up over one card's art: the card under it is still known by elimination.
  const int examined = detections;
  screen.show(s.popup.image);
  WAIT_UNTIL(detections >= examined + 2);
  EXPECT_TRUE(stamped(*overlay, 14));
  expect_stamps_on(*overlay, s.popup, s.rest);

  // The game window moves: the stamps go with it.
  screen.set_window(FakeScreen::window_at(300, 200));
  WAIT_UNTIL(overlay->stamps().geometry() == QRect(300, 200, 960, 540));
  EXPECT_TRUE(overlay->pack_on_screen());
  expect_stamps_on(*overlay, s.popup, s.rest);

  // The pack leaves: three readings without it, then the stamps go.
  const int lost_before = lost, detections_before = detections;
  screen.show(s.empty);
  WAIT_UNTIL(!overlay->pack_on_screen());
  EXPECT_EQ(lost, lost_before + 1);
  EXPECT_GE(detections - detections_before, 3);
  EXPECT_TRUE(overlay->stamps().advice().empty());
  EXPECT_TRUE(overlay->screen_slots().empty());
  overlay->shutdown();
  EXPECT_EQ(overlay->vision_worker(), nullptr);
}

// A pick was logged but not the next pack: the screen tells the session what is on offer, once
// the game window can be captured at all.
TEST_F(VisionLoop, LearnsAPackTheLogHasNotNamed) {
  auto overlay = start();
  draft::DraftSession& session = overlay->session();
  screen.set_window(FakeScreen::window_at(100, 50));
  append(join_lines(EVENT));
  // Without the log's list every card of the set is a candidate: let the catalog hash them all.
  WAIT_UNTIL(overlay->catalog().size() == 30u && !overlay->busy());
  append(pick_line(1, 1, 130));
  WAIT_UNTIL(std::count(statuses.begin(), statuses.end(),
                        "Vision: the game window could not be captured (960 x 540 at 100, 50)") ==
             1);

  screen.show(screens().pack.image);
  WAIT_UNTIL(session.source == PackSource::Vision && stamped(*overlay, 15));
  std::vector<std::string> pack;
  for (const auto& card : session.pack) pack.push_back(card->name);
  EXPECT_EQ(pack, names_of(PACK));
  EXPECT_EQ(session.status, "P1P1 \u00b7 vision 15 cards");
  expect_stamps_on(*overlay, screens().pack, PACK);
  overlay->shutdown();
}

// A frame rectangle too thin to be a game window (a broken capture) leaves the stamps where they
// are; any other places them exactly.
TEST_F(VisionLoop, TheStampsTakeTheFrameRectangleUnlessItIsASliver) {
  auto overlay = start();
  const struct {
    QRect rect;
    bool applied;
  } cases[] = {{QRect(40, 30, 64, 64), true},
               {QRect(0, 0, 1920, 50), false},
               {QRect(0, 0, 63, 1080), false},
               {QRect(-200, 10, 1280, 720), true}};
  QRect expected;
  for (const auto& c : cases) {
    emit overlay->vision_worker()->frame_rect(c.rect);
    if (c.applied) expected = c.rect;
    EXPECT_EQ(overlay->stamps().geometry(), expected) << c.rect.width() << " x " << c.rect.height();
  }
  overlay->shutdown();
}

// Signed out, the card reading stops: the loop is handed no game window, so it grabs nothing,
// and a reading it took before the sign-out changes nothing.
TEST_F(VisionLoop, SigningOutStopsTheCardReading) {
  auto overlay = start();
  std::vector<SlotMatch> last;
  QObject::connect(overlay->vision_worker(), &VisionWorker::pack, overlay.get(),
                   [&](const std::vector<SlotMatch>& m) { last = m; });
  screen.set_window(FakeScreen::window_at(100, 50));
  screen.show(screens().pack.image);
  append(join_lines(EVENT));
  WAIT_UNTIL(overlay->catalog().size() == 30u);
  append(pack_line(1, 1, sorted(PACK)));
  WAIT_UNTIL(overlay->pack_on_screen() && !last.empty());

  emit overlay->settings().logout_requested();
  EXPECT_FALSE(overlay->vision_worker()->inputs().arena.has_value());
  EXPECT_FALSE(overlay->pack_on_screen());
  emit overlay->vision_worker()->pack(last);
  EXPECT_FALSE(overlay->pack_on_screen());
  overlay->shutdown();
}

// Shut-down while the worker waits on a slow capture: the grab finishes, the loop ends and the
// thread is joined well within its bound.
TEST_F(VisionLoop, ShutdownDuringAGrabReturnsWithinTheJoinBound) {
  auto overlay = start();
  screen.set_window(FakeScreen::window_at(100, 50));
  screen.show(screens().pack.image);
  append(join_lines(EVENT));
  WAIT_UNTIL(overlay->catalog().size() == 30u);
  screen.hold_next_grab(std::chrono::milliseconds(1500));
  append(pack_line(1, 1, sorted(PACK)));
  WAIT_UNTIL(screen.grabs() > 0);
  ASSERT_TRUE(screen.wait_until_holding(std::chrono::seconds(15)));

  const int grabs = screen.grabs();
  const auto started = std::chrono::steady_clock::now();
  overlay->shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(overlay->vision_worker(), nullptr);
  EXPECT_EQ(screen.grabs(), grabs) << "the loop grabbed again after being stopped";
  overlay.reset();
}

}  // namespace
}  // namespace pellwyn::app
