#pragma once
// The overlay: everything that exists once the user is signed in. It lives on the UI thread,
// owns the catalog, the draft session, the service clients, the windows and every worker
// thread, and keeps the overlay windows on the game window.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/vision_worker.h"
#include "core/json.h"
#include "core/models.h"
#include "core/settings.h"
#include "data/catalog.h"
#include "platform/arena_window.h"
#include "services/service_client.h"
#include "services/telemetry.h"
#include "services/worker.h"
#include "vision/layout.h"

class QMenu;
class QMessageBox;

namespace pellwyn {
class GlobalHotkeys;
namespace draft {
class DraftSession;
}
namespace platform {
class Backend;
}
namespace ui {
class DeckWindow;
class OverlayWindow;
class Scrim;
class SettingsWindow;
class SidePanel;
class StampOverlay;
}  // namespace ui
}  // namespace pellwyn

namespace pellwyn::app {

class AnalyzeThread;
class CatalogLoadWorker;
class DeckBuildThread;
class LogWorker;
class SessionCheck;
class SetDetectWorker;

// What a test (or a future command-line switch) may point elsewhere; the defaults are the
// real services and the system's backend.
struct OverlayOptions {
  data::CatalogSources catalog_sources;
  platform::Backend* backend = nullptr;  // null: platform::backend()
  double log_poll_interval_s = 0.25;
  Telemetry::Options telemetry;
  BillingTimeouts service_timeouts;
  // Shows an information box and returns the button pressed; empty: the box's own event loop.
  std::function<int(QMessageBox&)> ask;
  VisionOptions vision;
  // A tray entry even where the desktop shows none (tests of the entry's menu).
  bool always_make_tray = false;
};

// How long the overlay stays visible to screenshots and recordings after the screenshot key.
inline constexpr int SCREENSHOT_WINDOW_MS = 60000;
inline constexpr int TRAY_HINT_MS = 4000;

// The account snapshots the game re-sends whenever its home screen refreshes.
inline const std::set<std::string, std::less<>> SNAPSHOT_KINDS = {"rank", "course", "inventory"};
inline constexpr std::size_t MAX_SNAPSHOT_KEYS = 500;
// A live pick holds the draft "in progress" this long, bridging the gap to the next pack.
inline constexpr double LOG_DRAFT_HOLD_S = 12.0;

// Whether the panel shows a draft: never a completed one; always while the screen sees a pack;
// never from the catch-up read alone; otherwise while the log has a pack or a pick is recent.
bool draft_in_progress(const draft::DraftSession& session, bool pack_on_screen, bool backlog,
                       double hold_until, double now);

// Seconds on the monotonic clock.
double monotonic_now();

class OverlayApp : public QObject {
  Q_OBJECT
 public:
  explicit OverlayApp(bool demo = false, bool skip_auth = false, OverlayOptions options = {});
  ~OverlayApp() override;

  // `account` is the record from sign-in or session restore (at least "email"), or nullopt to
  // have it fetched.
  void show_overlay(const std::optional<Json>& account = std::nullopt);
  void hide_overlay();
  // Flushes telemetry, stops the hotkeys and joins every worker. Safe to call more than once.
  void shutdown();

  // The parts, for the desktop shell and for tests.
  BillingClient& billing() { return *billing_; }
  draft::DraftSession& session() { return *session_; }
  data::Catalog& catalog() { return *catalog_; }
  Telemetry& telemetry() { return *telemetry_; }
  ui::SidePanel& panel() { return *panel_; }
  ui::StampOverlay& stamps() { return *stamps_; }
  ui::SettingsWindow& settings() { return *settings_; }
  ui::DeckWindow* deck_window() { return deck_window_.get(); }
  const Settings& config() const { return config_; }
  bool active() const { return active_; }
  bool log_backlog() const { return log_backlog_; }
  bool log_started() const { return log_thread_ != nullptr; }
  // Threads that are still running (analysis, deck build, catalog load, set detection).
  bool busy() const;

  // Handlers, public so that the shell's tests can drive them as the workers would.
  void on_log_event(const DraftEvent& event);
  void tick_arena();
  void refresh_ui();
  void build_ai_deck();
  void override_set(const QString& set_code, const QString& format);

  // The overlay controls: what the hotkeys, the settings sheet and the tray do.
  void open_settings();
  void close_settings();
  void cycle_draft_data();
  void allow_screenshot();
  void toggle_clickthrough();
  void toggle_visible();
  void on_opacity(int percent);
  void on_clickthrough(bool enabled);
  void save_hotkeys(const QString& settings_letter, const QString& draft_letter);
  void hide_to_tray();
  void show_from_tray();
  void launch_arena();
  void on_panel_moved();
  bool settings_open() const { return settings_open_; }
  bool screenshot_window_open() const { return screenshot_timer_ != nullptr; }
  int screenshot_window_ms() const;
  GlobalHotkeys* hotkeys() { return hotkeys_.get(); }
  QSystemTrayIcon* tray() { return tray_.get(); }

  // ---- the vision loop: its worker, its inputs and its results ----
  // Null before the first show (and in demo mode) and after shutdown.
  VisionWorker* vision_worker() { return vis_worker_.get(); }
  const std::vector<vision::Slot>& screen_slots() const { return screen_slots_; }
  bool pack_on_screen() const { return pack_on_screen_; }
  void on_frame_rect(const QRect& rect);
  void on_vision(const std::vector<SlotMatch>& matches);
  void on_vision_lost();

 private:
  void start_vision();
  // Hands the worker the tracker's facts of this tick.
  void feed_vision();
  std::unique_ptr<VisionWorker> vis_worker_;
  std::unique_ptr<Worker> vis_thread_;  // after its worker: stopped and joined first
                                        // ---- end of the vision loop ----

 signals:
  void logged_out();

 private:
  // Worker start-up and the tracker.
  void start_log();
  void place_panel(const platform::ArenaWindow& arena);
  bool game_installed();
  void put_panel_over_stamps();
  void follow_compositing();
  void on_status(const QString& text);

  // Log events.
  bool first_seen(const std::string& kind, const Json& payload);

  // Catalog and set detection.
  void load_catalog(const std::string& set_code, const std::string& format);
  void detect_set(const std::vector<int64_t>& arena_ids);
  void on_set_detected(const QString& set_code);
  void on_cards_ready();
  void on_catalog_ready(const QString& status);
  void catalog_load_failed(const QString& message);

  // Analysis, deck building and the account.
  void maybe_consume();
  void maybe_analyze();
  void on_analyze_done(const Json& answer, const std::string& key);
  void on_analyze_failed(const QString& message, const std::string& key, bool unreachable);
  void on_deck_built(const Json& answer);
  void on_deck_failed(const QString& message);
  void apply_account(const Json& account);
  void refresh_account();
  void logout();
  // Cancels the service calls in flight; nothing they answer reaches the session.
  void retire_calls();

  // Overlay controls (overlay_controls.cpp).
  void ensure_tray();
  void teardown_tray();
  void on_tray_activated(QSystemTrayIcon::ActivationReason reason);
  void start_hotkeys();
  void end_screenshot();
  // The windows the screenshot switch lets into captures and keeps out again.
  std::vector<ui::OverlayWindow*> capturable_windows() const;
  std::optional<QRect> arena_geometry() const;
  int ask(QMessageBox& box);
  // The fixed pack shown in demo mode, without the game.
  void load_demo();

  OverlayOptions options_;
  platform::Backend& backend_;
  Settings config_;
  std::unique_ptr<data::Catalog> catalog_;
  std::unique_ptr<draft::DraftSession> session_;
  std::shared_ptr<BillingClient> billing_;
  std::unique_ptr<Telemetry> telemetry_;
  std::unique_ptr<ui::SidePanel> panel_;
  std::unique_ptr<ui::StampOverlay> stamps_;
  std::unique_ptr<ui::Scrim> scrim_;
  std::unique_ptr<ui::SettingsWindow> settings_;
  std::unique_ptr<ui::DeckWindow> deck_window_;
  QTimer tracker_;
  std::unique_ptr<GlobalHotkeys> hotkeys_;
  std::unique_ptr<QMenu> tray_menu_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  bool tray_hint_shown_ = false;
  std::unique_ptr<QTimer> screenshot_timer_;

  // Each thread after its worker object, so that it is stopped and joined before the object goes.
  std::unique_ptr<LogWorker> log_worker_;
  std::unique_ptr<Worker> log_thread_;
  std::unique_ptr<CatalogLoadWorker> cat_worker_;
  std::unique_ptr<Worker> cat_thread_;
  std::string cat_loading_;
  std::unique_ptr<SetDetectWorker> setdet_worker_;
  std::unique_ptr<Worker> setdet_thread_;
  std::unique_ptr<DeckBuildThread> deck_thread_;
  std::vector<std::unique_ptr<AnalyzeThread>> analyze_threads_;
  std::unique_ptr<SessionCheck> account_check_;
  // Calls of a signed-out account: cancelled, their answers ignored, joined once they end.
  std::vector<std::unique_ptr<ServiceCall>> retired_;

  bool demo_;
  bool skip_auth_;
  bool active_ = false;
  bool panel_wanted_ = false;
  bool forced_visible_ = false;
  bool settings_open_ = false;
  bool arena_in_front_ = false;
  bool stamps_held_for_grab_ = false;  // hidden while the vision loop takes a frame
  bool desktop_blends_ = true;         // what the overlay windows were last told
  std::optional<platform::ArenaWindow> arena_;
  std::vector<vision::Slot> screen_slots_;
  bool pack_on_screen_ = false;
  bool log_backlog_ = true;
  double log_draft_until_ = 0;
  std::string analyzed_key_;
  std::set<std::string> snapshots_;
  bool shut_down_ = false;
  bool installed_ = false;
  std::optional<double> installed_checked_at_;
};

}  // namespace pellwyn::app
