// The overlay's draft: log events and vision readings applied to the session, the card data they
// call for, the analysis of each new pack, the deck and the account.
#include "app/draft_requests.h"
#include "app/game_tracker.h"
#include "app/log_feed.h"
#include "app/overlay_app.h"
#include "app/overlay_controls.h"
#include "app/overlay_windows.h"
#include "app/service_link.h"
#include "app/vision_link.h"
#include "core/logging.h"
#include "data/text.h"
#include "draft/deck_plan.h"
#include "draft/session.h"
#include "ui/deck_window.h"
#include "ui/settings_window.h"
#include "ui/side_panel.h"

namespace pellwyn::app {

namespace {
const char* const OFFLINE_STATUS =
    "the service could not be reached; these grades were worked out on this computer";
}  // namespace

// cards_ready and catalog_ready share on_cards_resolved(). The first passes an empty status, which
// leaves the session's "Loading" text in place until catalog_ready brings one.
void OverlayApp::wire_feed() {
  connect(feed_.get(), &LogFeed::event, this, &OverlayApp::on_log_event);
  connect(feed_.get(), &LogFeed::status, this, &OverlayApp::on_status);
  // The names of the pack on screen are known once the rows are in; hashing the art takes minutes.
  connect(feed_.get(), &LogFeed::cards_ready, this, [this] { on_cards_resolved({}); });
  connect(feed_.get(), &LogFeed::catalog_ready, this, &OverlayApp::on_cards_resolved);
  connect(feed_.get(), &LogFeed::set_detected, this, &OverlayApp::on_set_detected);
}

void OverlayApp::wire_service() {
  connect(service_.get(), &ServiceLink::analyzed, this, &OverlayApp::on_analyzed);
  connect(service_.get(), &ServiceLink::analysis_failed, this, &OverlayApp::on_analysis_failed);
  connect(service_.get(), &ServiceLink::deck_built, this, &OverlayApp::on_deck_built);
  connect(service_.get(), &ServiceLink::deck_failed, this, [this](const QString& message) {
    // The deck window may not exist when the failure arrives; the message is then dropped.
    if (ui::DeckWindow* deck = windows_->deck()) deck->set_error(message);
  });
  connect(service_.get(), &ServiceLink::account, this, &OverlayApp::apply_account);
  connect(service_.get(), &ServiceLink::account_refused, this, &OverlayApp::logout);
}

// ---- log events, card data, vision ----------------------------------------------------------

void OverlayApp::on_log_event(const DraftEvent& event) {
  qCDebug(logging::app()) << "log event" << event.kind.c_str() << (event.live ? "live" : "history");
  DraftEvent applied = event;
  // The code below reads the payload by key, so a bare value is wrapped first: 5 becomes {"value":
  // 5}.
  if (!applied.payload.is_object()) applied.payload = Json{{"value", event.payload}};
  service_->record_log_event(applied);
  // Applied before the branches below, because they read the set code and format that this event
  // may just have given the session.
  session_->apply_event(applied);

  const std::string& kind = event.kind;
  // While the format is still unknown, PremierDraft stands in so that card data can be asked for
  // at all.
  auto load_for_session = [this] {
    load_catalog(session_->set_code, session_->format.empty() ? "PremierDraft" : session_->format);
  };
  if (kind == "event_join") {
    load_for_session();
    // Events from the log's history leave the lock as it was; only live ones check it.
    if (event.live) maybe_consume();
  } else if (kind == "pack") {
    if (!data::string_field(applied.payload, "set_code").empty()) load_for_session();
    // With no set known, the pack's card ids go to the feed, and its answer comes back through
    // on_set_detected(). Ids that don't convert to an integer are left out, and a payload without
    // an id list passes on an empty vector.
    if (session_->set_code.empty()) {
      std::vector<int64_t> ids;
      if (const Json& list = data::field(applied.payload, "arena_ids"); list.is_array())
        for (const Json& id : list)
          if (auto n = data::to_integer(id)) ids.push_back(*n);
      feed_->detect_set(ids);
    }
    if (event.live) maybe_consume();
  }
  pack_changed();
}

void OverlayApp::load_catalog(const std::string& set_code, const std::string& format) {
  // False means that no load was taken on, so the status must not announce one.
  if (!feed_->load_catalog(set_code, format)) return;
  session_->status = "Loading " + set_code + "\u2026";
  refresh_ui();
}

void OverlayApp::override_set(const QString& set_code, const QString& format) {
  if (set_code.isEmpty()) return;
  // The session gets the set before pack_changed() runs, so a request built there carries the new
  // set and format.
  session_->set_event(std::nullopt, format.toStdString(), set_code.toStdString());
  load_catalog(set_code.toStdString(), format.toStdString());
  pack_changed();
}

void OverlayApp::on_cards_resolved(const QString& status) {
  // The cards are resolved again before pack_changed(), so both the request and the redraw use the
  // rows that have just come in.
  session_->reresolve();
  if (!status.isEmpty()) session_->status = status.toStdString();
  pack_changed();
}

void OverlayApp::on_set_detected(const QString& set_code) {
  // Detection answers later, and the log or the player may have named a set meanwhile; a set
  // already known wins over a detected one.
  if (set_code.isEmpty() || !session_->set_code.empty()) return;
  override_set(set_code,
               QString::fromStdString(session_->format.empty() ? "QuickDraft" : session_->format));
}

void OverlayApp::on_vision(const std::vector<SlotMatch>& matches) {
  // A reading taken before a sign-out changes nothing any more.
  if (!active()) return;
  vision_->seen(matches);
  session_->apply_vision(matches);
  if (!session_->pack.empty() && LIMITED_FORMATS.count(session_->format)) maybe_consume();
  pack_changed();
}

void OverlayApp::on_vision_lost() {
  vision_->lost();
  refresh_ui();
}

// ---- analysis -------------------------------------------------------------------------------

void OverlayApp::maybe_consume() {
  if (mode_.skip_auth) {
    session_->locked = false;
    return;
  }
  // A named format outside LIMITED_FORMATS leaves the lock as it was, while an empty one goes on
  // to the token check. From there the token alone decides: without one the session locks and gets
  // its reason.
  if (!session_->format.empty() && !LIMITED_FORMATS.count(session_->format)) return;
  session_->locked = billing().token().empty();
  if (session_->locked) session_->locked_reason = "Sign in to unlock live grades for this event.";
}

void OverlayApp::maybe_analyze() {
  // The demo's grades are its own; its set exists nowhere else.
  if (!active() || mode_.demo) return;
  // The backlog check keeps the replay of an old draft from asking for an analysis of each pack it
  // passes through.
  if (session_->locked || session_->completed || feed_->backlog()) return;
  // An empty pack has nothing to grade, and a single card leaves no choice.
  if (session_->pack.size() < 2) return;
  if (mode_.skip_auth && billing().token().empty()) return;
  // The old grades are cleared only once the request is accepted. pack_changed() also runs when
  // the pack is the same as before, and clearing first would wipe grades that nothing is about to
  // replace.
  if (!service_->analyze(analysis_key(*session_), analyze_request(*session_))) return;
  session_->clear_analysis();
  session_->analyzing = true;
  qCDebug(logging::app()) << "asking for an analysis of pack" << session_->pack_number << "pick"
                          << session_->pick_number;
}

void OverlayApp::pack_changed() {
  // Asking comes first, so that the redraw already shows the analysis as under way and the
  // previous grades gone.
  maybe_analyze();
  refresh_ui();
}

void OverlayApp::refresh_ui() {
  DraftView view;
  view.pack_on_screen = vision_->on_screen();
  view.in_draft = draft_in_progress(*session_, view.pack_on_screen, feed_->backlog(),
                                    feed_->draft_hold_until(), monotonic_now());
  // A pointer to the vision link's own list, not a copy, so the view is meant for this one call
  // and must not be kept.
  view.screen_slots = &vision_->rects();
  const auto& arena = tracker_->arena();
  // Without a game window there is no size to key on, and 1920x1080 is used in its place.
  windows_->show_session(*session_, view, arena ? arena->size_key() : std::string("1920x1080"));
}

void OverlayApp::on_analyzed(const Json& answer, bool current, bool offline) {
  service_->telemetry().record("pack_analyzed", Json{{"draftId", session_->consume_key()},
                                                     {"packNumber", session_->pack_number},
                                                     {"pickNumber", session_->pick_number},
                                                     {"set", session_->set_code},
                                                     {"format", session_->format},
                                                     {"pack", names_of(session_->pack)},
                                                     {"pool", names_of(session_->pool)},
                                                     {"best", data::field(answer, "best")}});
  // An answer that is no longer current stops here: set_analysis() would put its grades on
  // whatever pack the session holds now.
  if (!current) return;
  session_->set_analysis(answer);
  session_->locked = false;
  // Grades worked out here: the panel marks them so, and the next pack asks the service again.
  session_->service_unreachable = offline;
  if (offline) session_->status = "Pellwyn: " + std::string(OFFLINE_STATUS);
  refresh_ui();
}

void OverlayApp::on_analysis_failed(const CallFailure& failure) {
  // Cleared here because no answer will follow to end the waiting state. An empty message becomes
  // "no answer" in analyze_error, so that field isn't left blank after a failure.
  session_->analyzing = false;
  session_->status = "Pellwyn: " + failure.message.toStdString();
  session_->analyze_error =
      failure.message.isEmpty() ? std::string("no answer") : failure.message.toStdString();
  session_->service_unreachable = failure.unreachable;
  refresh_ui();
}

// ---- the deck and the account ---------------------------------------------------------------

void OverlayApp::build_ai_deck() {
  // A pool below MIN_POOL gets a notice only: no window opens and nothing is sent.
  if (static_cast<int>(session_->pool.size()) < draft::MIN_POOL) {
    panel().show_notice("Finish a draft, or open a Sealed pool, before building a deck.");
    return;
  }
  // Opened before the request, so that the window is there when on_deck_built() or the failure
  // handler looks for it.
  windows_->open_deck(game_rect());
  service_->build_deck(deck_request(*session_));  // a build in flight is waited for
}

void OverlayApp::on_deck_built(const Json& answer, bool offline) {
  service_->telemetry().record("deck_built", Json{{"set", session_->set_code},
                                                  {"format", session_->format},
                                                  {"poolSize", session_->pool.size()},
                                                  {"colors", data::field(answer, "colors")},
                                                  {"spells", data::field(answer, "spells")},
                                                  {"lands", data::field(answer, "lands")}});
  ui::DeckWindow* deck = windows_->deck();
  // The window may be gone by the time the answer arrives; the telemetry above is recorded either
  // way.
  if (!deck) return;
  const data::Catalog& catalog = *catalog_;
  // plan_deck() looks up mana costs by name through this callback. A name the catalog doesn't know
  // gives an empty cost instead of a null card being read.
  deck->show_plan(draft::plan_deck(answer, names_of(session_->pool),
                                   [&catalog](const std::string& name) {
                                     const CardPtr card = catalog.get_by_name(name);
                                     return card ? catalog.snapshot(card).mana_cost : std::string();
                                   }),
                  offline);
}

void OverlayApp::apply_account(const Json& account) {
  std::string email = data::string_field(account, "email");
  // A record without an email falls back to its name, and one with neither to "signed in", so
  // account_email isn't empty afterwards and toggle_settings() passes it on to the sheet.
  if (email.empty()) email = data::string_field(account, "name");
  if (email.empty()) email = "signed in";
  session_->account_email = email;
  settings().set_account(QString::fromStdString(email));
  refresh_ui();
}

void OverlayApp::refresh_account() {
  if (mode_.skip_auth) {
    session_->locked = false;
    settings().set_account("offline");
    return;
  }
  // No token means there is no account to check, so this goes straight to logout(). With a token
  // the outcome comes later by signal: apply_account() for a record, logout() for a refusal.
  if (billing().token().empty()) {
    logout();
    return;
  }
  // The account call runs on a thread of its own, so a slow service never freezes the windows.
  service_->check_account();
}

void OverlayApp::logout() {
  // Nothing of the old account may go on: not its requests, not its telemetry.
  service_->sign_out();
  session_->account_email.clear();
  hide_overlay();
  // Emitted last, so a listener that opens the sign-in again finds the overlay hidden and the old
  // email gone.
  emit logged_out();
}

}  // namespace pellwyn::app
