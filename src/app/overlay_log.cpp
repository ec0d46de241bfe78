// The overlay's side of the game's log: events applied to the session, the catalog loads and
// set detection they start.
#include <algorithm>

#include "app/overlay_app.h"
#include "app/overlay_internal.h"
#include "app/workers.h"
#include "core/config.h"
#include "core/logging.h"
#include "data/text.h"
#include "draft/session.h"
#include "services/service_client.h"
#include "services/stored_sign_in.h"
#include "ui/deck_window.h"
#include "ui/settings_window.h"
#include "ui/side_panel.h"
#include "ui/stamp_overlay.h"

namespace pellwyn::app {

// ---- log events -----------------------------------------------------------------------------

bool OverlayApp::first_seen(const std::string& kind, const Json& payload) {
  // Kinds outside SNAPSHOT_KINDS count as new each time and are not remembered.
  if (!SNAPSHOT_KINDS.count(kind)) return true;
  // The stamps change with every repeat; what the snapshot says does not. nlohmann's plain
  // json sorts object keys, which makes the text canonical.
  nlohmann::json canonical = nlohmann::json::object();
  // Each value goes out as text and is parsed back, so nested objects get sorted keys too.
  // {"a":1,"log_ts":"x"} and {"log_ts":"y","a":1} both end as {"a":1}. Invalid UTF-8 is replaced
  // instead of throwing.
  if (payload.is_object())
    for (auto& [key, value] : payload.items())
      if (key != "log_ts" && key != "local_hour" && key != "ts_approx")
        canonical[key] =
            nlohmann::json::parse(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  const std::string key = canonical.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (snapshots_.count(key)) return false;
  // A full set is emptied rather than trimmed: memory stays bounded, and an old snapshot may count
  // as new once more.
  if (snapshots_.size() >= MAX_SNAPSHOT_KEYS) snapshots_.clear();
  snapshots_.insert(key);
  return true;
}

void OverlayApp::on_log_event(const DraftEvent& event) {
  qCDebug(logging::app()) << "log event" << event.kind.c_str() << (event.live ? "live" : "history");
  // The first live event ends the backlog; until then maybe_analyze() asks for nothing.
  if (event.live) log_backlog_ = false;
  const Json payload = event.payload.is_object() ? event.payload : Json{{"value", event.payload}};
  const std::string& kind = event.kind;

  // History is recorded only for snapshot kinds. first_seen() stands last because it remembers
  // what it is asked about.
  if ((event.live || SNAPSHOT_KINDS.count(kind)) && first_seen(kind, payload)) {
    TelemetryTime when;
    if (const Json& ts = data::field(payload, "log_ts"); ts.is_string())
      when = ts.get<std::string>();
    telemetry_->record("log_" + kind, payload, when);
  }

  DraftEvent applied = event;
  applied.payload = payload;
  // The session takes the event first: the steps below read the set and format it holds
  // afterwards.
  session_->apply_event(applied);
  auto load_for_session = [this] {
    load_catalog(session_->set_code, session_->format.empty() ? "PremierDraft" : session_->format);
  };
  if (kind == "event_join") {
    load_for_session();
    // Replayed history leaves the lock alone; only a live event looks at the sign-in.
    if (event.live) maybe_consume();
  } else if (kind == "pack") {
    if (!data::string_field(payload, "set_code").empty()) load_for_session();
    // Neither this event nor an earlier one named the set, so the card ids have to tell it. Ids
    // that are not integers are skipped, and an empty list ends in detect_set().
    if (session_->set_code.empty()) {
      std::vector<int64_t> ids;
      if (const Json& list = data::field(payload, "arena_ids"); list.is_array())
        for (const Json& id : list)
          if (auto n = data::to_integer(id)) ids.push_back(*n);
      detect_set(ids);
    }
    if (event.live) maybe_consume();
  } else if (kind == "pick" || kind == "seen_pack") {
    // Each live pick or seen pack moves the deadline on, counted from now.
    if (event.live) log_draft_until_ = monotonic_now() + LOG_DRAFT_HOLD_S;
  }
  refresh_ui();
}

// ---- catalog and set detection --------------------------------------------------------------

void OverlayApp::load_catalog(const std::string& set_code, const std::string& format) {
  if (set_code.empty()) return;
  const std::string key = set_code + ":" + format;
  // The key stays after a successful load, so repeated events for the same set and format stop
  // here.
  if (cat_loading_ == key) return;
  // Only the set is compared: a filled catalog serves another format of the same set without a new
  // load.
  if (catalog_->set_code() == set_code && catalog_->size() > 0) return;
  if (cat_thread_ && cat_thread_->running()) return;  // dropped; a later event asks again
  // The thread goes before the worker, because its callbacks hold a bare pointer to that worker.
  cat_thread_.reset();
  cat_worker_.reset();

  cat_loading_ = key;
  cat_worker_ = std::make_unique<CatalogLoadWorker>(*catalog_, set_code, format);
  CatalogLoadWorker* worker = cat_worker_.get();
  connect(worker, &CatalogLoadWorker::cards_ready, this, &OverlayApp::on_cards_ready);
  connect(worker, &CatalogLoadWorker::finished, this, &OverlayApp::on_catalog_ready);
  connect(worker, &CatalogLoadWorker::failed, this, &OverlayApp::on_status);
  // A failure has two receivers: one for the status, one that makes the load possible again.
  connect(worker, &CatalogLoadWorker::failed, this, &OverlayApp::catalog_load_failed);
  cat_thread_ = std::make_unique<Worker>(QStringLiteral("catalog"));
  cat_thread_->start([worker] { worker->run(); }, [worker] { worker->stop(); });
  session_->status = "Loading " + set_code + "\u2026";
  refresh_ui();
}

// The names of the pack on screen are known once the rows are in; hashing the art takes minutes.
void OverlayApp::on_cards_ready() {
  session_->reresolve();
  refresh_ui();
}

void OverlayApp::on_catalog_ready(const QString& status) {
  session_->reresolve();
  // An empty status keeps the text already there.
  if (!status.isEmpty()) session_->status = status.toStdString();
  refresh_ui();
}

// Without this, a failed load would look like one already asked for, and load_catalog() would turn
// the same set and format away.
void OverlayApp::catalog_load_failed(const QString&) { cat_loading_.clear(); }

void OverlayApp::override_set(const QString& set_code, const QString& format) {
  if (set_code.isEmpty()) return;
  // The session learns the set even when load_catalog() then drops the request because another
  // load is running.
  session_->set_event(std::nullopt, format.toStdString(), set_code.toStdString());
  load_catalog(set_code.toStdString(), format.toStdString());
  refresh_ui();
}

void OverlayApp::detect_set(const std::vector<int64_t>& arena_ids) {
  if (arena_ids.empty()) return;
  // One detection at a time; a request made meanwhile is dropped, not queued.
  if (setdet_thread_ && setdet_thread_->running()) return;
  setdet_thread_.reset();
  setdet_worker_.reset();
  setdet_worker_ =
      std::make_unique<SetDetectWorker>(arena_ids, options_.catalog_sources.scryfall_api);
  SetDetectWorker* worker = setdet_worker_.get();
  connect(worker, &SetDetectWorker::found, this, &OverlayApp::on_set_detected);
  setdet_thread_ = std::make_unique<Worker>(QStringLiteral("set-detection"));
  setdet_thread_->start([worker] { worker->run(); });
}

void OverlayApp::on_set_detected(const QString& set_code) {
  // The answer comes later, and the log may have named the set by then; a set the session already
  // has wins.
  if (set_code.isEmpty() || !session_->set_code.empty()) return;
  override_set(set_code, qs(session_->format.empty() ? "QuickDraft" : session_->format));
}

}  // namespace pellwyn::app
