/*
 * Builds the overlay's parts (service, windows, controls, tracker, log feed, vision) and carries
 * data between them. Settings, catalog and session are made first because the parts are given
 * them. show_overlay() starts the tracker, and on its first run outside the demo also the log feed
 * and vision; each tracker tick then moves the windows and hands the vision loop fresh inputs.
 * Hiding stops the tracker but leaves the feed running, so the session can go on filling.
 * shutdown() is final and ends the workers in two rounds, stop and then wait.
 */
#include "app/overlay_app.h"

#include <QDateTime>
#include <QMessageBox>
#include <QTimer>
#include <cmath>

#include "app/demo_pack.h"
#include "app/game_tracker.h"
#include "app/local_advice.h"
#include "app/log_feed.h"
#include "app/overlay_controls.h"
#include "app/overlay_windows.h"
#include "app/service_link.h"
#include "app/vision_link.h"
#include "app/workers.h"
#include "arena/launch.h"
#include "core/config.h"
#include "core/logging.h"
#include "core/native.h"
#include "data/text.h"
#include "draft/session.h"
#include "platform/backend.h"
#include "services/stored_sign_in.h"
#include "ui/settings_window.h"
#include "ui/side_panel.h"
#include "ui/stamp_overlay.h"

namespace pellwyn::app {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// The order of the tests decides. A completed draft is over even with a pack in view, and a pack
// in view counts even while old log lines are being replayed. Otherwise a logged pack or a recent
// pick is enough: a live pick at 100 s holds until 112 s, and at 112 the hold has ended. `now`
// must come from the same monotonic clock as `hold_until`.
bool draft_in_progress(const draft::DraftSession& session, bool pack_on_screen, bool backlog,
                       double hold_until, double now) {
  if (session.completed) return false;
  if (pack_on_screen) return true;
  if (backlog) return false;
  return !session.pack.empty() || now < hold_until;
}

// ---- construction and wiring ----------------------------------------------------------------

OverlayApp::OverlayApp(bool demo, bool skip_auth, OverlayOptions options)
    : options_(std::move(options)), mode_{demo, skip_auth || demo} {
  // Filled in before any part is built, since several of them are handed this pointer's target.
  if (!options_.backend) options_.backend = &platform::backend();
  register_metatypes();
  config_ = load_settings();
  // The session, the local advice and the log feed all refer to this one catalog, so it has to
  // exist before them and outlive their use of it.
  catalog_ = std::make_unique<data::Catalog>(options_.catalog_sources);
  session_ = std::make_unique<draft::DraftSession>(*catalog_);
  // Telemetry needs both the setting and a run with sign-in; a demo sets skip_auth and so sends
  // none.
  service_ = std::make_unique<ServiceLink>(
      config_.api_base_url(), data::string_field(load_auth(), "token"),
      config_.telemetry_enabled() && !mode_.skip_auth, options_.service_timeouts,
      options_.telemetry, std::make_shared<LocalAdvice>(*catalog_));
  windows_ = std::make_unique<OverlayWindows>(*options_.backend);
  controls_ = std::make_unique<OverlayControls>(*options_.backend);
  tracker_ = std::make_unique<GameTracker>(*options_.backend);
  feed_ = std::make_unique<LogFeed>(*catalog_, options_.catalog_sources.scryfall_api);
  vision_ = std::make_unique<VisionLink>();
  wire_windows();
  wire_feed();
  wire_service();
  connect(tracker_.get(), &GameTracker::ticked, this, &OverlayApp::on_tick);
}

// Workers still refer to the catalog and to one another's parts, so they are ended before any
// member is destroyed.
OverlayApp::~OverlayApp() { shutdown(); }

void OverlayApp::start_vision() {
  // The capture prompt is a courtesy; a refusal does not stop the loop, which then reports
  // what it cannot read.
  if (!options_.backend->ensure_capture_permission(nullptr))
    qCWarning(logging::app()) << "screen capture is not permitted";
  // The worker is made here but started only at the end, once its signals are connected.
  VisionWorker* worker = &vision_->make(*catalog_, *options_.backend, options_.vision);
  connect(worker, &VisionWorker::frame_rect, this, [this](const QRect& rect) {
    if (active()) windows_->follow_frame(rect);
  });
  connect(worker, &VisionWorker::pack, this, &OverlayApp::on_vision);
  connect(worker, &VisionWorker::lost, this, &OverlayApp::on_vision_lost);
  connect(worker, &VisionWorker::status, this, &OverlayApp::on_status);
  // A handshake: the stamps are taken away first and the worker is told afterwards, so its grab
  // does not catch them.
  connect(worker, &VisionWorker::hide_stamps, this, [this, worker] {
    windows_->hold_stamps_for_grab();
    worker->stamps_hidden();
  });
  // By the time the grab is over the overlay may be hidden or the game gone; the stamps come back
  // only if neither has happened.
  connect(worker, &VisionWorker::show_stamps, this,
          [this] { windows_->release_stamps(active() && tracker_->arena().has_value()); });
  vision_->start();
}

// ---- show, hide, the tracker ----------------------------------------------------------------

void OverlayApp::show_overlay(const std::optional<Json>& account) {
  phase_ = Phase::shown;
  // Set before the first event is recorded, so that session_start can go out under this token.
  service_->telemetry().set_token(billing().token());
  std::string email = account ? data::string_field(*account, "email") : std::string();
  // Without an account, or with one lacking an email, the address known to the session is used.
  if (email.empty()) email = session_->account_email;
  service_->telemetry().record("session_start", Json{{"email", email},
                                                     {"localHour", QTime::currentTime().hour()},
                                                     {"platform", config::current_platform()}});
  controls_->show_tray(options_.always_make_tray);
  windows_->show_panel();
  const double opacity = config_.panel_opacity();
  panel().setWindowOpacity(opacity);
  const bool click_through = config_.click_through();
  // Rounded, not cut: 0.29 * 100 comes out just under 29 in floating point and would show as 28.
  settings().set_controls(static_cast<int>(std::lround(opacity * 100)), click_through);
  settings().set_hotkeys(qs(config_.key_settings()), qs(config_.key_draft_data()));
  // Deferred until control is back in the event loop, after the panel has been shown.
  QTimer::singleShot(0, this, [this, click_through] { panel().apply_clickthrough(click_through); });

  start_hotkeys();
  tracker_->start();
  if (account)
    apply_account(*account);
  else
    QTimer::singleShot(0, this, &OverlayApp::refresh_account);

  // The demo returns before the log feed and vision start, so its pack is not overwritten by real
  // events.
  if (mode_.demo) {
    load_demo_pack(*catalog_, *session_);
    vision_->assume_on_screen();
    windows_->place_demo();
    refresh_ui();
    return;
  }
  // Signed in again mid-draft: the pack on screen unlocks now, not at the next one.
  if (!session_->pack.empty() || !session_->format.empty()) {
    maybe_consume();
    pack_changed();
  }
  // Showing again after a hide finds the feed started and leaves both it and the vision worker as
  // they are.
  if (!feed_->started()) {
    // The setting is UTF-8; Windows would read a plain string through its ANSI code page.
    feed_->start(native::utf8_path(config_.log_path()), options_.log_poll_interval_s);
    start_vision();
  }
}

void OverlayApp::hide_overlay() {
  // Only a shown overlay becomes hidden; a late call after shut-down must not undo that final
  // phase.
  if (phase_ == Phase::shown) phase_ = Phase::hidden;
  windows_->hide_all();
  controls_->remove_tray();
  tracker_->stop();
  // Without a game window the vision loop stops grabbing until the overlay shows again.
  vision_->lost();
  // Has to follow tracker_->stop(), which clears the game window that is passed on here.
  feed_vision();
}

void OverlayApp::on_tick() {
  if (!active()) return;
  windows_->follow_compositing();
  const std::optional<platform::ArenaWindow>& arena = tracker_->arena();
  // The tracker can notice a closed game before the vision worker does, so the pack is dropped at
  // once. The demo has no game window and keeps its pack.
  if (!arena && vision_->on_screen() && !mode_.demo) on_vision_lost();
  feed_vision();
  const bool running = arena.has_value() || mode_.demo;
  controls_->set_arena_present(running);
  // While the game runs the || stops early and installed() is not asked.
  panel().set_game_state({running, running || tracker_->installed()});
  const std::optional<int> dx = config_.panel_dx(), dy = config_.panel_dy();
  // A saved offset counts only when both coordinates are set; with one missing, none is passed.
  windows_->follow_game(arena, mode_.demo,
                        dx && dy ? std::optional<QPoint>(QPoint(*dx, *dy)) : std::nullopt);
}

void OverlayApp::feed_vision() {
  VisionInputs in;
  in.arena = tracker_->arena();
  in.pack_size = static_cast<int>(session_->pack.size());
  in.candidates = session_->pack;
  // Covers the gap between packs: with no pack logged, pack number 2 and the draft not completed,
  // this is still true.
  in.in_draft = !session_->pack.empty() || (!session_->completed && session_->pack_number > 0);
  // Visible stamps end up in the grabbed picture unless the system leaves them out of captures,
  // and the worker has to know which.
  in.stamps_in_frames = stamps().isVisible() && !stamps().kept_out_of_captures();
  vision_->feed(std::move(in));
}

void OverlayApp::on_status(const QString& text) { panel().render_session(*session_, text); }

// ---- shut-down ------------------------------------------------------------------------------

bool OverlayApp::busy() const { return service_->busy() || feed_->busy(); }

void OverlayApp::shutdown() {
  // The destructor calls this again after an explicit shut-down, and the second call must do
  // nothing.
  if (phase_ == Phase::shut_down) return;
  phase_ = Phase::shut_down;
  tracker_->stop();
  windows_->screenshot().close();
  // Every worker is asked first, so that their requests end while telemetry makes its last
  // upload: quitting waits for the slower of the two, not for their sum.
  controls_->stop();
  feed_->stop();
  vision_->stop();
  service_->stop();
  // Waiting begins only after the last stop(); a wait placed among the stops would delay the
  // requests to the workers behind it.
  controls_->wait();
  feed_->join();
  vision_->join();
  service_->join();
}

// ---- the parts ------------------------------------------------------------------------------

BillingClient& OverlayApp::billing() { return service_->client(); }
Telemetry& OverlayApp::telemetry() { return service_->telemetry(); }
// These accessors forward to the part that holds the object, so what they return is valid only as
// long as that part keeps it.
ui::SidePanel& OverlayApp::panel() { return windows_->panel(); }
ui::StampOverlay& OverlayApp::stamps() { return windows_->stamps(); }
ui::SettingsWindow& OverlayApp::settings() { return windows_->sheet().window(); }
ui::DeckWindow* OverlayApp::deck_window() { return windows_->deck(); }
bool OverlayApp::log_backlog() const { return feed_->backlog(); }
bool OverlayApp::log_started() const { return feed_->started(); }
GlobalHotkeys* OverlayApp::hotkeys() { return controls_->hotkeys(); }
QSystemTrayIcon* OverlayApp::tray() { return controls_->tray(); }
VisionWorker* OverlayApp::vision_worker() { return vision_->worker(); }
const std::vector<vision::Slot>& OverlayApp::screen_slots() const { return vision_->rects(); }
bool OverlayApp::pack_on_screen() const { return vision_->on_screen(); }

}  // namespace pellwyn::app
