#include "app/overlay_app.h"

#include <QDateTime>
#include <QLabel>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/threads.h"
#include "app/workers.h"
#include "arena/launch.h"
#include "arena/window.h"
#include "core/config.h"
#include "core/logging.h"
#include "data/text.h"
#include "draft/session.h"
#include "platform/backend.h"
#include "services/service_client.h"
#include "services/stored_sign_in.h"
#include "ui/deck_window.h"
#include "ui/settings_window.h"
#include "ui/side_panel.h"
#include "ui/stamp_overlay.h"

namespace pellwyn::app {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

std::string text_of(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  return {};
}

std::vector<std::string> names_of(const std::vector<CardPtr>& cards) {
  std::vector<std::string> names;
  names.reserve(cards.size());
  for (const auto& card : cards) names.push_back(card ? card->name : std::string());
  return names;
}

// A setting that reads 0, null or absent falls back.
double number_or(const Json& cfg, const char* key, double fallback) {
  const Json& v = data::field(cfg, key);
  if (!v.is_number() || v.get<double>() == 0) return fallback;
  return v.get<double>();
}

std::string letter_or(const Json& cfg, const char* key, const char* fallback) {
  const std::string text = text_of(data::field(cfg, key));
  return text.empty() ? fallback : text;
}

// Deletes a finished worker and its thread (both idle by now) and empties the references.
template <typename Worker>
void release(QThread*& thread, Worker*& worker) {
  delete worker;
  worker = nullptr;
  delete thread;
  thread = nullptr;
}

}  // namespace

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
  cfg_ = config::load_config();
  catalog_ = std::make_unique<data::Catalog>(options_.catalog_sources);
  session_ = std::make_unique<draft::DraftSession>(*catalog_);

  const Json saved = load_auth();
  std::string base = text_of(data::field(cfg_, "api_base_url"));
  if (base.empty()) base = config::PRODUCTION_API;
  const std::string token = text_of(data::field(saved, "token"));
  billing_ = std::make_shared<BillingClient>(base, token);
  const Json& telemetry_on = data::field(cfg_, "telemetry_enabled");
  const bool enabled = !(telemetry_on.is_boolean() && !telemetry_on.get<bool>()) && !skip_auth_;
  telemetry_ = std::make_unique<Telemetry>(billing_->base_url(), token, enabled, options_.telemetry);

  panel_ = std::make_unique<ui::SidePanel>();
  stamps_ = std::make_unique<ui::StampOverlay>(backend_);
  connect(panel_.get(), &ui::SidePanel::build_requested, this, &OverlayApp::build_ai_deck);
  connect(panel_.get(), &ui::SidePanel::set_override, this, &OverlayApp::override_set);
  connect(panel_.get(), &ui::SidePanel::hide_requested, this, &OverlayApp::hide_to_tray);
  connect(panel_.get(), &ui::SidePanel::launch_arena_requested, this, &OverlayApp::launch_arena);
  connect(panel_.get(), &ui::SidePanel::moved, this, &OverlayApp::on_panel_moved);

  scrim_ = std::make_unique<ui::Scrim>();
  settings_ = std::make_unique<ui::SettingsWindow>();
  connect(scrim_.get(), &ui::Scrim::clicked, this, &OverlayApp::close_settings);
  connect(settings_.get(), &ui::SettingsWindow::closed, this, &OverlayApp::close_settings);
  connect(settings_.get(), &ui::SettingsWindow::build_deck_requested, this,
          &OverlayApp::build_ai_deck);
  connect(settings_.get(), &ui::SettingsWindow::logout_requested, this, &OverlayApp::logout);

  panel_->hide();
  stamps_->hide();
  tracker_.setInterval(250);
  connect(&tracker_, &QTimer::timeout, this, &OverlayApp::tick_arena);
}

OverlayApp::~OverlayApp() { shutdown(); }

void OverlayApp::show_overlay(const std::optional<Json>& account) {
  active_ = true;
  telemetry_->set_token(billing_->token());
  std::string email = account ? text_of(data::field(*account, "email")) : std::string();
  if (email.empty()) email = session_->account_email;
  telemetry_->record("session_start", Json{{"email", email},
                                           {"localHour", QTime::currentTime().hour()},
                                           {"platform", config::current_platform()}});
  panel_wanted_ = true;
  ensure_tray();
  panel_->show();

  const double opacity = number_or(cfg_, "panel_opacity", 1.0);
  panel_->setWindowOpacity(opacity);
  const Json& ct = data::field(cfg_, "click_through");
  const bool click_through = ct.is_boolean() && ct.get<bool>();
  settings_->set_controls(static_cast<int>(std::lround(opacity * 100)), click_through);
  settings_->set_hotkeys(qs(letter_or(cfg_, "key_settings", "S")),
                         qs(letter_or(cfg_, "key_draft_data", "D")));
  QTimer::singleShot(0, this, [this, click_through] {
    if (panel_) panel_->apply_clickthrough(click_through);
  });

  start_hotkeys();
  tracker_.start();
  if (account)
    apply_account(*account);
  else
    QTimer::singleShot(0, this, &OverlayApp::refresh_account);

  if (demo_) return;  // the demo pack arrives with the overlay controls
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
  panel_->hide();
  stamps_->hide();
  if (deck_window_) deck_window_->hide();
}

// ---- workers and the tracker ----------------------------------------------------------------

void OverlayApp::start_log() {
  const std::string path = text_of(data::field(cfg_, "log_path"));
  log_thread_ = new QThread(this);
  log_thread_->setObjectName("log");
  log_worker_ = new LogWorker(path, options_.log_poll_interval_s);
  log_worker_->moveToThread(log_thread_);
  connect(log_thread_, &QThread::started, log_worker_, &LogWorker::run);
  connect(log_worker_, &LogWorker::event, this, &OverlayApp::on_log_event);
  connect(log_worker_, &LogWorker::status, this, &OverlayApp::on_status);
  log_thread_->start();
}

void OverlayApp::start_vision() {
  // The capture prompt is a courtesy; a refusal does not stop the rest of the overlay.
  if (!backend_.ensure_capture_permission(nullptr))
    qCWarning(logging::app()) << "screen capture is not permitted";
}

void OverlayApp::tick_arena() {
  if (!active_) return;
  arena_ = arena::find_arena(backend_);
  if (!arena_ && pack_on_screen_) on_vision_lost();

  const bool running = arena_.has_value() || demo_;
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
    stamps_->show();
    if (settings_open_) scrim_->setGeometry(a.left, a.top, a.width, a.height);
    place_panel(a);
    if (panel_wanted_) panel_->show();
    if (!arena_in_front_) {
      arena_in_front_ = true;
      backend_.refresh_overlay(panel_.get());
      backend_.refresh_overlay(stamps_.get());
    } else {
      backend_.ensure_on_active_space(panel_.get());
      backend_.ensure_on_active_space(stamps_.get());
    }
    return;
  }
  arena_in_front_ = false;
  stamps_->hide();
  if (forced_visible_)
    panel_->set_always_on_top(false);
  else
    panel_->hide();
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
  const Json& sdx = data::field(cfg_, "panel_dx");
  const Json& sdy = data::field(cfg_, "panel_dy");
  const int pw = panel_->width(), ph = panel_->height();
  int dx = 0, dy = 0;
  if (!sdx.is_number() || !sdy.is_number()) {
    dx = arena.width - pw - 24;
    dy = 72;
  } else {
    dx = static_cast<int>(sdx.get<double>());
    dy = static_cast<int>(sdy.get<double>());
  }
  const int x = std::clamp(arena.left + dx, arena.left, arena.left + std::max(0, arena.width - pw));
  const int y = std::clamp(arena.top + dy, arena.top, arena.top + std::max(0, arena.height - ph));
  panel_->move(x, y);
}

void OverlayApp::refresh_ui() {
  if (active_) maybe_analyze();
  panel_->set_in_draft(draft_in_progress(*session_, pack_on_screen_, log_backlog_,
                                         log_draft_until_, monotonic_now()));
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

// ---- log events -----------------------------------------------------------------------------

bool OverlayApp::first_seen(const std::string& kind, const Json& payload) {
  if (!SNAPSHOT_KINDS.count(kind)) return true;
  // The stamps change with every repeat; what the snapshot says does not. nlohmann's plain
  // json sorts object keys, which makes the text canonical.
  nlohmann::json canonical = nlohmann::json::object();
  if (payload.is_object())
    for (auto& [key, value] : payload.items())
      if (key != "log_ts" && key != "local_hour" && key != "ts_approx")
        canonical[key] = nlohmann::json::parse(value.dump(-1, ' ', false,
                                                          Json::error_handler_t::replace));
  const std::string key = canonical.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (snapshots_.count(key)) return false;
  if (snapshots_.size() >= MAX_SNAPSHOT_KEYS) snapshots_.clear();
  snapshots_.insert(key);
  return true;
}

void OverlayApp::on_log_event(const DraftEvent& event) {
  qCDebug(logging::app()) << "log event" << event.kind.c_str() << (event.live ? "live" : "history");
  if (event.live) log_backlog_ = false;
  const Json payload = event.payload.is_object() ? event.payload : Json{{"value", event.payload}};
  const std::string& kind = event.kind;

  if ((event.live || SNAPSHOT_KINDS.count(kind)) && first_seen(kind, payload)) {
    TelemetryTime when;
    if (const Json& ts = data::field(payload, "log_ts"); ts.is_string()) when = ts.get<std::string>();
    telemetry_->record("log_" + kind, payload, when);
  }

  DraftEvent applied = event;
  applied.payload = payload;
  session_->apply_event(applied);
  auto load_for_session = [this] {
    load_catalog(session_->set_code, session_->format.empty() ? "PremierDraft" : session_->format);
  };
  if (kind == "event_join") {
    load_for_session();
    if (event.live) maybe_consume();
  } else if (kind == "pack") {
    if (!text_of(data::field(payload, "set_code")).empty()) load_for_session();
    if (session_->set_code.empty()) {
      std::vector<int64_t> ids;
      if (const Json& list = data::field(payload, "arena_ids"); list.is_array())
        for (const Json& id : list)
          if (auto n = data::to_integer(id)) ids.push_back(*n);
      detect_set(ids);
    }
    if (event.live) maybe_consume();
  } else if (kind == "pick") {
    if (event.live) log_draft_until_ = monotonic_now() + LOG_DRAFT_HOLD_S;
  }
  refresh_ui();
}

// ---- catalog and set detection --------------------------------------------------------------

void OverlayApp::load_catalog(const std::string& set_code, const std::string& format) {
  if (set_code.empty()) return;
  const std::string key = set_code + ":" + format;
  if (cat_loading_ == key) return;
  if (catalog_->set_code() == set_code && catalog_->size() > 0) return;
  if (cat_thread_ && cat_thread_->isRunning()) return;  // dropped; a later event asks again
  release(cat_thread_, cat_worker_);

  cat_loading_ = key;
  cat_thread_ = new QThread;
  cat_thread_->setObjectName("catalog");
  cat_worker_ = new CatalogLoadWorker(*catalog_, set_code, format);
  cat_worker_->moveToThread(cat_thread_);
  connect(cat_thread_, &QThread::started, cat_worker_, &CatalogLoadWorker::run);
  connect(cat_worker_, &CatalogLoadWorker::finished, this, &OverlayApp::on_catalog_ready);
  connect(cat_worker_, &CatalogLoadWorker::failed, this, &OverlayApp::on_status);
  connect(cat_worker_, &CatalogLoadWorker::failed, this, &OverlayApp::catalog_load_failed);
  connect(cat_worker_, &CatalogLoadWorker::finished, cat_thread_, &QThread::quit);
  connect(cat_worker_, &CatalogLoadWorker::failed, cat_thread_, &QThread::quit);
  cat_thread_->start();
  session_->status = "Loading " + set_code + "\u2026";
  refresh_ui();
}

void OverlayApp::on_catalog_ready(const QString& status) {
  session_->reresolve();
  if (!status.isEmpty()) session_->status = status.toStdString();
  refresh_ui();
}

void OverlayApp::catalog_load_failed(const QString&) { cat_loading_.clear(); }

void OverlayApp::override_set(const QString& set_code, const QString& format) {
  if (set_code.isEmpty()) return;
  session_->set_event(std::nullopt, format.toStdString(), set_code.toStdString());
  load_catalog(set_code.toStdString(), format.toStdString());
  refresh_ui();
}

void OverlayApp::detect_set(const std::vector<int64_t>& arena_ids) {
  if (arena_ids.empty()) return;
  if (setdet_thread_ && setdet_thread_->isRunning()) return;
  release(setdet_thread_, setdet_worker_);
  setdet_thread_ = new QThread;
  setdet_thread_->setObjectName("set-detection");
  setdet_worker_ = new SetDetectWorker(arena_ids, options_.catalog_sources.scryfall_api);
  setdet_worker_->moveToThread(setdet_thread_);
  connect(setdet_thread_, &QThread::started, setdet_worker_, &SetDetectWorker::run);
  connect(setdet_worker_, &SetDetectWorker::found, this, &OverlayApp::on_set_detected);
  connect(setdet_worker_, &SetDetectWorker::found, setdet_thread_, &QThread::quit);
  setdet_thread_->start();
}

void OverlayApp::on_set_detected(const QString& set_code) {
  if (set_code.isEmpty() || !session_->set_code.empty()) return;
  override_set(set_code, qs(session_->format.empty() ? "QuickDraft" : session_->format));
}

// ---- analysis, deck building, the account ---------------------------------------------------

void OverlayApp::maybe_consume() {
  if (skip_auth_) {
    session_->locked = false;
    return;
  }
  if (!session_->format.empty() && !LIMITED_FORMATS.count(session_->format)) return;
  if (billing_->token().empty()) {
    session_->locked = true;
    session_->locked_reason = "Sign in to unlock live grades for this event.";
  } else {
    session_->locked = false;
  }
}

void OverlayApp::maybe_analyze() {
  if (session_->locked || session_->completed) return;
  if (log_backlog_) return;
  std::vector<std::string> pack = names_of(session_->pack);
  if (pack.size() < 2) return;
  if (skip_auth_ && billing_->token().empty()) return;

  std::vector<std::string> sorted = pack;
  std::sort(sorted.begin(), sorted.end());
  std::string key = session_->consume_key();
  for (const auto& name : sorted) key += "|" + name;
  if (key == analyzed_key_) return;
  analyzed_key_ = key;
  session_->clear_analysis();
  session_->analyzing = true;

  AnalyzeRequest payload;
  payload.draft_id = session_->consume_key();
  payload.pack = std::move(pack);
  payload.pool = names_of(session_->pool);
  payload.pack_number = session_->pack_number == 0 ? 1 : session_->pack_number;
  payload.pick_number = session_->pick_number == 0 ? 1 : session_->pick_number;
  payload.event_format = session_->format.empty() ? "PremierDraft" : session_->format;
  payload.set_code = session_->set_code;
  payload.seen = Json::array();
  const std::size_t skip = session_->seen.size() > 24 ? session_->seen.size() - 24 : 0;
  for (std::size_t i = skip; i < session_->seen.size(); ++i) {
    const auto& row = session_->seen[i];
    payload.seen.push_back(Json{{"pack", row.pack}, {"pick", row.pick}, {"names", row.names}});
  }
  payload.picks = session_->num_to_pick == 0 ? 1 : session_->num_to_pick;

  auto* thread = new AnalyzeThread(billing_, std::move(payload));
  thread->setObjectName("analysis");
  thread->setParent(this);
  connect(thread, &AnalyzeThread::done, this,
          [this, key](const Json& answer) { on_analyze_done(answer, key); });
  connect(thread, &AnalyzeThread::failed, this,
          [this, key](const QString& message) { on_analyze_failed(message, key); });
  connect(thread, &QThread::finished, this, [this, thread] {
    std::erase(analyze_threads_, thread);
    thread->deleteLater();
  });
  analyze_threads_.push_back(thread);
  qCDebug(logging::app()) << "asking for an analysis of pack" << session_->pack_number << "pick"
                          << session_->pick_number;
  thread->start();
}

void OverlayApp::on_analyze_done(const Json& answer, const std::string& key) {
  telemetry_->record("pack_analyzed", Json{{"draftId", session_->consume_key()},
                                           {"packNumber", session_->pack_number},
                                           {"pickNumber", session_->pick_number},
                                           {"set", session_->set_code},
                                           {"format", session_->format},
                                           {"pack", names_of(session_->pack)},
                                           {"pool", names_of(session_->pool)},
                                           {"best", data::field(answer, "best")}});
  if (!key.empty() && key != analyzed_key_) return;
  session_->set_analysis(answer);
  session_->locked = false;
  refresh_ui();
}

void OverlayApp::on_analyze_failed(const QString& message, const std::string& key) {
  if (!key.empty() && key != analyzed_key_) return;
  session_->analyzing = false;
  session_->status = "Pellwyn: " + message.toStdString();
  session_->analyze_error = message.isEmpty() ? std::string("no answer") : message.toStdString();
  refresh_ui();
}

void OverlayApp::build_ai_deck() {
  const std::vector<std::string> pool = names_of(session_->pool);
  if (static_cast<int>(pool.size()) < draft::MIN_POOL) {
    panel_->subtitle()->setText(
        "Finish a draft, or open a Sealed pool, before building a deck.");
    return;
  }
  if (!deck_window_) deck_window_ = std::make_unique<ui::DeckWindow>();
  deck_window_->set_building();
  deck_window_->show();
  deck_window_->raise();
  if (arena_) deck_window_->move(arena_->left + 40, arena_->top + 60);
  if (deck_thread_) return;  // the window waits for the build already running

  DeckRequest payload;
  payload.pool = pool;
  payload.event_format = session_->format.empty() ? "Sealed" : session_->format;
  payload.set_code = session_->set_code;
  payload.event_id = session_->consume_key();
  deck_thread_ = new DeckBuildThread(billing_, std::move(payload));
  deck_thread_->setObjectName("deck");
  deck_thread_->setParent(this);
  connect(deck_thread_, &DeckBuildThread::done, this, &OverlayApp::on_deck_built);
  connect(deck_thread_, &DeckBuildThread::failed, this, &OverlayApp::on_deck_failed);
  connect(deck_thread_, &QThread::finished, this, [this, thread = deck_thread_] {
    if (deck_thread_ == thread) deck_thread_ = nullptr;
    thread->deleteLater();
  });
  deck_thread_->start();
}

void OverlayApp::on_deck_built(const Json& answer) {
  telemetry_->record("deck_built", Json{{"set", session_->set_code},
                                        {"format", session_->format},
                                        {"poolSize", session_->pool.size()},
                                        {"colors", data::field(answer, "colors")},
                                        {"spells", data::field(answer, "spells")},
                                        {"lands", data::field(answer, "lands")}});
  if (deck_window_) deck_window_->set_deck(answer, names_of(session_->pool), catalog_.get());
}

void OverlayApp::on_deck_failed(const QString& message) {
  if (deck_window_) deck_window_->set_error(message);
}

void OverlayApp::apply_account(const Json& account) {
  std::string email = text_of(data::field(account, "email"));
  if (email.empty()) email = text_of(data::field(account, "name"));
  if (email.empty()) email = "signed in";
  session_->account_email = email;
  settings_->set_account(qs(email));
  refresh_ui();
}

void OverlayApp::refresh_account() {
  if (skip_auth_) {
    session_->locked = false;
    settings_->set_account("offline");
    return;
  }
  if (billing_->token().empty()) {
    logout();
    return;
  }
  if (account_check_) return;
  // The account call runs on a thread of its own, so a slow service never freezes the windows.
  account_check_ = new SessionCheck(billing_);
  account_check_->setObjectName("account");
  account_check_->setParent(this);
  connect(account_check_, &SessionCheck::ok, this, &OverlayApp::apply_account);
  connect(account_check_, &SessionCheck::failed, this, [this](bool rejected, const QString&) {
    // A refused token signs out; a service out of reach keeps the fresh sign-in.
    if (rejected)
      logout();
    else
      apply_account(Json::object());
  });
  connect(account_check_, &QThread::finished, this, [this, thread = account_check_] {
    if (account_check_ == thread) account_check_ = nullptr;
    thread->deleteLater();
  });
  account_check_->start();
}

void OverlayApp::logout() {
  clear_auth();
  billing_->set_token("");
  session_->account_email.clear();
  hide_overlay();
  emit logged_out();
}

// ---- overlay controls -----------------------------------------------------------------------

void OverlayApp::ensure_tray() {}
void OverlayApp::teardown_tray() {}
void OverlayApp::start_hotkeys() {}

void OverlayApp::close_settings() {
  settings_open_ = false;
  settings_->hide();
  scrim_->hide();
}

void OverlayApp::hide_to_tray() {
  panel_wanted_ = false;
  forced_visible_ = false;
  panel_->hide();
}

void OverlayApp::launch_arena() {
  on_status("Starting MTG Arena\u2026");
  if (!arena::launch_arena(backend_))
    qCWarning(logging::app()) << "the game could not be started";
}

void OverlayApp::on_panel_moved() {
  if (!arena_) return;
  cfg_["panel_dx"] = panel_->x() - arena_->left;
  cfg_["panel_dy"] = panel_->y() - arena_->top;
  if (!config::save_config(cfg_)) qCWarning(logging::app()) << "config.json could not be written";
}

void OverlayApp::on_vision_lost() {
  pack_on_screen_ = false;
  screen_slots_.clear();
  stamps_->clear_pack();
}

// ---- shut-down ------------------------------------------------------------------------------

bool OverlayApp::busy() const {
  auto running = [](const QThread* thread) { return thread && thread->isRunning(); };
  return std::any_of(analyze_threads_.begin(), analyze_threads_.end(), running) ||
         running(deck_thread_) || running(account_check_) || running(cat_thread_) ||
         running(setdet_thread_);
}

void OverlayApp::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  tracker_.stop();
  telemetry_->shutdown();
  if (log_worker_) log_worker_->stop();
  if (cat_worker_) cat_worker_->stop();

  join_thread(log_thread_);
  join_thread(cat_thread_);
  join_thread(setdet_thread_);
  join_thread(deck_thread_);
  for (AnalyzeThread* thread : std::vector(analyze_threads_)) join_thread(thread);
  join_thread(account_check_);
  release(log_thread_, log_worker_);
  release(cat_thread_, cat_worker_);
  release(setdet_thread_, setdet_worker_);
}

}  // namespace pellwyn::app
