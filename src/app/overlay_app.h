#pragma once
// Threads: UI thread only; its collaborators own the worker threads.
//
// The overlay: everything that exists once the user is signed in. It owns the catalog, the draft
// session and the collaborators that make up the rest, and wires them together: the log feed
// (log worker, catalog loading, set detection), the vision link, the service link (analysis,
// deck, account, telemetry), the overlay windows, the tray and hotkeys, and the game tracker.
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/vision_worker.h"
#include "core/json.h"
#include "core/models.h"
#include "core/settings.h"
#include "data/catalog.h"
#include "services/service_client.h"
#include "services/telemetry.h"
#include "services/worker.h"

class QMessageBox;
class QSystemTrayIcon;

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
class SettingsWindow;
class SidePanel;
class StampOverlay;
}  // namespace ui
}  // namespace pellwyn

namespace pellwyn::app {

class GameTracker;
class LogFeed;
class OverlayControls;
class OverlayWindows;
class ServiceLink;
class VisionLink;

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

// Whether the panel shows a draft: never a completed one; always while the screen sees a pack;
// never from the catch-up read alone; otherwise while the log has a pack or a pick is recent.
bool draft_in_progress(const draft::DraftSession& session, bool pack_on_screen, bool backlog,
                       double hold_until, double now);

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
  BillingClient& billing();
  draft::DraftSession& session() { return *session_; }
  data::Catalog& catalog() { return *catalog_; }
  Telemetry& telemetry();
  ui::SidePanel& panel();
  ui::StampOverlay& stamps();
  ui::SettingsWindow& settings();
  ui::DeckWindow* deck_window();
  OverlayWindows& windows() { return *windows_; }
  OverlayControls& controls() { return *controls_; }
  GameTracker& tracker() { return *tracker_; }
  const Settings& config() const { return config_; }
  bool active() const { return phase_ == Phase::shown; }
  bool log_backlog() const;
  bool log_started() const;
  // Work still under way (analysis, deck build, account check, catalog load, set detection).
  bool busy() const;
  int screenshot_window_ms() const;
  GlobalHotkeys* hotkeys();
  QSystemTrayIcon* tray();
  // Null before the first show (and in demo mode) and after shutdown.
  VisionWorker* vision_worker();
  const std::vector<vision::Slot>& screen_slots() const;
  bool pack_on_screen() const;

 signals:
  void logged_out();

 private:
  enum class Phase { hidden, shown, shut_down };
  struct Mode {
    bool demo = false;
    bool skip_auth = false;  // no sign-in: nothing locks, nothing goes to the service
  };

  void wire_windows();
  void wire_feed();
  void wire_service();
  void start_hotkeys();
  void start_vision();
  void on_tick();
  void feed_vision();
  void on_status(const QString& text);

  // The draft: log events, catalog and set, vision readings, analysis.
  void on_log_event(const DraftEvent& event);
  void load_catalog(const std::string& set_code, const std::string& format);
  void override_set(const QString& set_code, const QString& format);
  void on_cards_resolved(const QString& status);
  void on_set_detected(const QString& set_code);
  void on_vision(const std::vector<SlotMatch>& matches);
  void on_vision_lost();
  void maybe_consume();
  void maybe_analyze();
  // The pack changed: asked for when it is new, then drawn.
  void pack_changed();
  void refresh_ui();
  void on_analyzed(const Json& answer, bool current, bool offline);
  void on_analysis_failed(const CallFailure& failure);
  void build_ai_deck();
  void on_deck_built(const Json& answer, bool offline);
  void apply_account(const Json& account);
  void refresh_account();
  void logout();

  // The controls: what the hotkeys, the settings sheet and the tray do.
  void toggle_settings();
  void on_opacity(int percent);
  void on_clickthrough(bool enabled);
  void save_hotkeys(const QString& settings_letter, const QString& draft_letter);
  void on_panel_moved();
  void hide_to_tray();
  void launch_arena();
  void save();
  std::optional<QRect> game_rect() const;
  int ask(QMessageBox& box);

  OverlayOptions options_;  // its backend filled in
  Mode mode_;
  Settings config_;
  std::unique_ptr<data::Catalog> catalog_;
  std::unique_ptr<draft::DraftSession> session_;
  std::unique_ptr<ServiceLink> service_;
  std::unique_ptr<OverlayWindows> windows_;
  std::unique_ptr<OverlayControls> controls_;
  std::unique_ptr<GameTracker> tracker_;
  // The workers after what their bodies use, so that they are joined before it goes.
  std::unique_ptr<LogFeed> feed_;
  std::unique_ptr<VisionLink> vision_;
  Phase phase_ = Phase::hidden;
};

}  // namespace pellwyn::app
