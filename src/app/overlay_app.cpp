#include "app/overlay_app.h"

#include <QDateTime>
#include <QLabel>
#include <QMenu>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/overlay_internal.h"
#include "app/workers.h"
#include "arena/launch.h"
#include "arena/window.h"
#include "core/config.h"
#include "core/logging.h"
#include "core/native.h"
#include "data/text.h"
#include "draft/session.h"
#include "platform/backend.h"
#include "platform/hotkeys.h"
#include "services/service_client.h"
#include "services/stored_sign_in.h"
#include "ui/deck_window.h"
#include "ui/settings_window.h"
#include "ui/side_panel.h"
#include "ui/stamp_overlay.h"

namespace pellwyn::app {

double monotonic_now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool draft_in_progress(const draft::DraftSession& session, bool pack_on_screen, bool backlog,
                       double hold_until, double now) {
  if (session.completed) return false;
  if (pack_on_screen) return true;
  if (backlog) return false;
  return !session.pack.empty() || now < hold_until;
}

// ---- construction, show, hide ---------------------------------------------------------------

OverlayApp::OverlayApp(bool demo, bool skip_auth, OverlayOptions options)
    : options_(std::move(options)),
      backend_(options_.backend ? *options_.backend : platform::backend()),
      demo_(demo),
      skip_auth_(skip_auth || demo) {
  register_metatypes();
  config_ = load_settings();
  catalog_ = std::make_unique<data::Catalog>(options_.catalog_sources);
  session_ = std::make_unique<draft::DraftSession>(*catalog_);

  const std::string token = data::string_field(load_auth(), "token");
  billing_ =
      std::make_shared<BillingClient>(config_.api_base_url(), token, options_.service_timeouts);
  const bool enabled = config_.telemetry_enabled() && !skip_auth_;
  telemetry_ =
      std::make_unique<Telemetry>(billing_->base_url(), token, enabled, options_.telemetry);

  panel_ = std::make_unique<ui::SidePanel>(backend_);
  stamps_ = std::make_unique<ui::StampOverlay>(backend_);
  connect(panel_.get(), &ui::SidePanel::build_requested, this, &OverlayApp::build_ai_deck);
  connect(panel_.get(), &ui::SidePanel::set_override, this, &OverlayApp::override_set);
  connect(panel_.get(), &ui::SidePanel::hide_requested, this, &OverlayApp::hide_to_tray);
  connect(panel_.get(), &ui::SidePanel::launch_arena_requested, this, &OverlayApp::launch_arena);
  connect(panel_.get(), &ui::SidePanel::moved, this, &OverlayApp::on_panel_moved);

  scrim_ = std::make_unique<ui::Scrim>(backend_);
  settings_ = std::make_unique<ui::SettingsWindow>(backend_);
  connect(scrim_.get(), &ui::Scrim::clicked, this, &OverlayApp::close_settings);
  connect(settings_.get(), &ui::SettingsWindow::closed, this, &OverlayApp::close_settings);
  connect(settings_.get(), &ui::SettingsWindow::build_deck_requested, this,
          &OverlayApp::build_ai_deck);
  connect(settings_.get(), &ui::SettingsWindow::logout_requested, this, &OverlayApp::logout);
  connect(settings_.get(), &ui::SettingsWindow::opacity_changed, this, &OverlayApp::on_opacity);
  connect(settings_.get(), &ui::SettingsWindow::clickthrough_changed, this,
          &OverlayApp::on_clickthrough);
  connect(settings_.get(), &ui::SettingsWindow::hotkeys_changed, this, &OverlayApp::save_hotkeys);

  panel_->hide();
  stamps_->hide();
  tracker_.setInterval(250);
  connect(&tracker_, &QTimer::timeout, this, &OverlayApp::tick_arena);
}

OverlayApp::~OverlayApp() { shutdown(); }

void OverlayApp::show_overlay(const std::optional<Json>& account) {
  active_ = true;
  telemetry_->set_token(billing_->token());
  std::string email = account ? data::string_field(*account, "email") : std::string();
  if (email.empty()) email = session_->account_email;
  telemetry_->record("session_start", Json{{"email", email},
                                           {"localHour", QTime::currentTime().hour()},
                                           {"platform", config::current_platform()}});
  panel_wanted_ = true;
  ensure_tray();
  panel_->show();

  const double opacity = config_.panel_opacity();
  panel_->setWindowOpacity(opacity);
  const bool click_through = config_.click_through();
  settings_->set_controls(static_cast<int>(std::lround(opacity * 100)), click_through);
  settings_->set_hotkeys(qs(config_.key_settings()), qs(config_.key_draft_data()));
  QTimer::singleShot(0, this, [this, click_through] {
    if (panel_) panel_->apply_clickthrough(click_through);
  });

  start_hotkeys();
  tracker_.start();
  if (account)
    apply_account(*account);
  else
    QTimer::singleShot(0, this, &OverlayApp::refresh_account);

  if (demo_) {
    load_demo();
    return;
  }
  // Signed in again mid-draft: the pack on screen unlocks now, not at the next one.
  if (!session_->pack.empty() || !session_->format.empty()) {
    maybe_consume();
    refresh_ui();
  }
  if (!log_thread_) {
    start_log();
    start_vision();
  }
}

void OverlayApp::hide_overlay() {
  active_ = false;
  panel_wanted_ = false;
  close_settings();
  teardown_tray();
  tracker_.stop();
  // Without a game window the vision loop stops grabbing until the overlay shows again.
  arena_.reset();
  pack_on_screen_ = false;
  screen_slots_.clear();
  feed_vision();
  panel_->hide();
  stamps_->hide();
  if (deck_window_) deck_window_->hide();
}

// ---- workers and the tracker ----------------------------------------------------------------

void OverlayApp::start_log() {
  const std::string path = config_.log_path();
  // The setting is UTF-8; Windows would read a plain string through its ANSI code page.
  log_worker_ = std::make_unique<LogWorker>(native::utf8_path(path), options_.log_poll_interval_s);
  connect(log_worker_.get(), &LogWorker::event, this, &OverlayApp::on_log_event);
  connect(log_worker_.get(), &LogWorker::status, this, &OverlayApp::on_status);
  log_thread_ = std::make_unique<Worker>(QStringLiteral("log"));
  log_thread_->start([worker = log_worker_.get()] { worker->run(); },
                     [worker = log_worker_.get()] { worker->stop(); });
}

void OverlayApp::tick_arena() {
  if (!active_) return;
  follow_compositing();
  arena_ = arena::find_arena(backend_);
  if (!arena_ && pack_on_screen_ && !demo_) on_vision_lost();
  feed_vision();

  const bool running = arena_.has_value() || demo_;
  if (hotkeys_) hotkeys_->set_arena_present(running);
  panel_->set_game_state({running, running || game_installed()});

  if (!arena_) {
    if (!demo_) stamps_->hide();
    panel_->set_always_on_top(false);
    if (panel_wanted_ && panel_->isHidden()) panel_->show();
    return;
  }
  const platform::ArenaWindow& a = *arena_;
  if (a.focused || demo_ || arena::foreground_is_ours(backend_)) {
    forced_visible_ = false;
    panel_->set_always_on_top(true);
    stamps_->setGeometry(a.left, a.top, a.width, a.height);
    const bool stamps_come_up = !stamps_->isVisible() && !stamps_held_for_grab_;
    if (!stamps_held_for_grab_) stamps_->show();
    if (settings_open_) scrim_->setGeometry(a.left, a.top, a.width, a.height);
    place_panel(a);
    if (panel_wanted_) panel_->show();
    bool stamps_raised = stamps_come_up;
    if (!arena_in_front_) {
      arena_in_front_ = true;
      backend_.refresh_overlay(panel_.get());
      backend_.refresh_overlay(stamps_.get());
      stamps_raised = true;
    } else {
      backend_.ensure_on_active_space(panel_.get());
      stamps_raised = backend_.ensure_on_active_space(stamps_.get()) || stamps_raised;
    }
    // Checked on every tick, not only after our own raises: whatever restacked the stamps (a
    // window manager, a window made anew), the panel is back above them within a tick.
    if (panel_->isVisible() && !backend_.stack_above(panel_.get(), stamps_.get()) && stamps_raised)
      put_panel_over_stamps();
    return;
  }
  arena_in_front_ = false;
  stamps_->hide();
  if (forced_visible_)
    panel_->set_always_on_top(false);
  else
    panel_->hide();
}

// A window shown or re-ordered comes up over every other. The stamps cover the whole game
// window, the panel included: the panel goes back over them, or the stamps of the cards it lies
// on would hide its rows. It stays under an open settings sheet or deck window.
void OverlayApp::put_panel_over_stamps() {
  if (!panel_->isVisible()) return;
  // Straight above the stamp window where the system can say so; above everything otherwise.
  if (!backend_.stack_above(panel_.get(), stamps_.get())) panel_->raise();
  backend_.ensure_on_active_space(panel_.get());
}

// Without a compositing manager the overlay windows cut themselves to what they draw; a user may
// switch compositing on or off while the overlay runs, so the tracker keeps asking.
void OverlayApp::follow_compositing() {
  const bool blends = backend_.blends_translucency();
  if (blends == desktop_blends_) return;
  desktop_blends_ = blends;
  qCInfo(logging::app()) << (blends ? "a compositing manager runs: overlays drawn translucent"
                                    : "no compositing manager: overlays cut to what they draw");
  std::vector<ui::OverlayWindow*> windows = capturable_windows();
  windows.push_back(scrim_.get());
  for (ui::OverlayWindow* window : windows) window->set_desktop_blends(blends);
}

bool OverlayApp::game_installed() {
  // The landing state offers to start the game when it is installed; looking on disk four times
  // a second would make the tracker expensive, so the answer is kept for a few seconds.
  const double now = monotonic_now();
  if (!installed_checked_at_ || now - *installed_checked_at_ > 5.0) {
    installed_ = arena::is_arena_installed(backend_);
    installed_checked_at_ = now;
  }
  return installed_;
}

void OverlayApp::place_panel(const platform::ArenaWindow& arena) {
  panel_->set_arena_rect(QRect(arena.left, arena.top, arena.width, arena.height));
  if (panel_->dragging()) return;
  const std::optional<int> sdx = config_.panel_dx(), sdy = config_.panel_dy();
  const int pw = panel_->width(), ph = panel_->height();
  const int dx = sdx && sdy ? *sdx : arena.width - pw - 24;
  const int dy = sdx && sdy ? *sdy : 72;
  const int x = std::clamp(arena.left + dx, arena.left, arena.left + std::max(0, arena.width - pw));
  const int y = std::clamp(arena.top + dy, arena.top, arena.top + std::max(0, arena.height - ph));
  panel_->move(x, y);
}

void OverlayApp::refresh_ui() {
  if (active_) maybe_analyze();
  panel_->set_in_draft(draft_in_progress(*session_, pack_on_screen_, log_backlog_, log_draft_until_,
                                         monotonic_now()));
  panel_->render_session(*session_);

  const std::string size_key = arena_ ? arena_->size_key() : std::string("1920x1080");
  std::vector<PackAdvice> advice = session_->advice();
  int count = static_cast<int>(session_->pack.size());
  if (count == 0) count = static_cast<int>(advice.size());
  if (count == 0) count = 15;
  std::vector<vision::Slot> pack_slots =
      screen_slots_.empty() ? vision::load_slots(size_key, count) : screen_slots_;
  const bool pending = session_->analyzing && session_->grades.empty();
  if (!advice.empty() && !session_->locked && pack_on_screen_) {
    std::optional<std::string> next;
    if (!session_->runner_up.empty()) next = session_->runner_up;
    stamps_->set_pack(std::move(advice), std::move(pack_slots), false, pending,
                      std::max(1, session_->num_to_pick), next);
  } else {
    stamps_->clear_pack();
  }
}

void OverlayApp::on_status(const QString& text) { panel_->render_session(*session_, text); }

// ---- shut-down ------------------------------------------------------------------------------

bool OverlayApp::busy() const {
  auto running = [](const auto& thread) { return thread && thread->running(); };
  auto pending = [](const auto& call) { return call && call->pending(); };
  return std::any_of(analyze_threads_.begin(), analyze_threads_.end(), pending) ||
         pending(deck_thread_) || pending(account_check_) || running(cat_thread_) ||
         running(setdet_thread_);
}

void OverlayApp::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  tracker_.stop();
  end_screenshot();
  // Every worker is asked first, so that their requests end while telemetry makes its last
  // upload: quitting waits for the slower of the two, not for their sum.
  if (hotkeys_) hotkeys_->stop();
  for (Worker* thread :
       {log_thread_.get(), vis_thread_.get(), cat_thread_.get(), setdet_thread_.get()})
    if (thread) thread->stop();
  if (deck_thread_) deck_thread_->stop();
  for (auto& call : analyze_threads_) call->stop();
  if (account_check_) account_check_->stop();
  for (auto& call : retired_) call->stop();
  telemetry_->shutdown();
  if (hotkeys_) hotkeys_->wait(1000);

  end_worker(log_thread_, log_worker_);
  end_worker(vis_thread_, vis_worker_);
  end_worker(cat_thread_, cat_worker_);
  end_worker(setdet_thread_, setdet_worker_);
  if (deck_thread_) deck_thread_->join();
  for (auto& call : analyze_threads_) call->join();
  if (account_check_) account_check_->join();
  for (auto& call : retired_) call->join();
}

}  // namespace pellwyn::app
