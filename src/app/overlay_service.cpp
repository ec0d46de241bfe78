// The overlay's side of the product's service: pack analysis, deck building and the account.
#include <QLabel>
#include <algorithm>

#include "app/overlay_app.h"
#include "app/overlay_internal.h"
#include "app/workers.h"
#include "core/config.h"
#include "core/logging.h"
#include "data/catalog.h"
#include "data/text.h"
#include "draft/deck_plan.h"
#include "draft/session.h"
#include "services/service_client.h"
#include "services/stored_sign_in.h"
#include "ui/deck_window.h"
#include "ui/settings_window.h"
#include "ui/side_panel.h"
#include "ui/stamp_overlay.h"

namespace pellwyn::app {

// ---- analysis, deck building, the account ---------------------------------------------------

void OverlayApp::maybe_consume() {
  // Without sign-in the session is open whatever the format or token.
  if (skip_auth_) {
    session_->locked = false;
    return;
  }
  // A known format outside the limited ones leaves the lock as it was. An empty format goes on to
  // the token check, since the event may still turn out to be a limited one.
  if (!session_->format.empty() && !LIMITED_FORMATS.count(session_->format)) return;
  if (billing_->token().empty()) {
    session_->locked = true;
    session_->locked_reason = "Sign in to unlock live grades for this event.";
  } else {
    session_->locked = false;
  }
}

void OverlayApp::maybe_analyze() {
  // The demo's grades are its own; its set exists nowhere else.
  if (demo_) return;
  if (session_->locked || session_->completed) return;
  if (log_backlog_) return;
  std::vector<std::string> pack = names_of(session_->pack);
  // With fewer than two names there is nothing to choose between.
  if (pack.size() < 2) return;
  // maybe_consume() unlocks a session that skips sign-in even without a token, so the lock alone
  // does not show that the service can be asked.
  if (skip_auth_ && billing_->token().empty()) return;

  // The key is built from a sorted copy, so the same cards read in another order do not start a
  // second call: draft "d" with B, A or A, B gives "d|A|B". The request keeps the original order.
  std::vector<std::string> sorted = pack;
  std::sort(sorted.begin(), sorted.end());
  std::string key = session_->consume_key();
  for (const auto& name : sorted) key += "|" + name;
  if (key == analyzed_key_) return;
  // Set before the call starts, so that asking again for the same pack stops above while the
  // answer is pending. A failure leaves it set, so it does not start a retry by itself.
  analyzed_key_ = key;
  session_->clear_analysis();
  session_->analyzing = true;

  AnalyzeRequest payload;
  payload.draft_id = session_->consume_key();
  payload.pack = std::move(pack);
  payload.pool = names_of(session_->pool);
  // A pack or pick number of zero goes out as 1.
  payload.pack_number = session_->pack_number == 0 ? 1 : session_->pack_number;
  payload.pick_number = session_->pick_number == 0 ? 1 : session_->pick_number;
  payload.event_format = session_->format.empty() ? "PremierDraft" : session_->format;
  payload.set_code = session_->set_code;
  payload.seen = Json::array();
  // Only the latest 24 rows are sent: with 30 seen, skip is 6 and rows 6 to 29 go out.
  const std::size_t skip = session_->seen.size() > 24 ? session_->seen.size() - 24 : 0;
  for (std::size_t i = skip; i < session_->seen.size(); ++i) {
    const auto& row = session_->seen[i];
    payload.seen.push_back(Json{{"pack", row.pack}, {"pick", row.pick}, {"names", row.names}});
  }
  payload.picks = session_->num_to_pick == 0 ? 1 : session_->num_to_pick;

  // A new pack does not cancel older calls, so several can be pending at once; the ones that are
  // done are dropped here.
  std::erase_if(analyze_threads_, [](const auto& call) { return !call->pending(); });
  // Both callbacks carry the key of the pack they were asked for, by which a late answer is told
  // from a current one.
  analyze_threads_.push_back(std::make_unique<AnalyzeThread>(
      this, billing_, std::move(payload),
      [this, key](const Json& answer) { on_analyze_done(answer, key); },
      [this, key](const CallFailure& failure) {
        on_analyze_failed(failure.message, key, failure.unreachable);
      }));
  qCDebug(logging::app()) << "asking for an analysis of pack" << session_->pack_number << "pick"
                          << session_->pick_number;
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
  // An answer for a pack that is no longer the current one must not replace its grades. An empty
  // key skips the check.
  if (!key.empty() && key != analyzed_key_) return;
  session_->set_analysis(answer);
  session_->locked = false;
  refresh_ui();
}

void OverlayApp::on_analyze_failed(const QString& message, const std::string& key,
                                   bool unreachable) {
  // A late failure must not end the waiting state of a newer call.
  if (!key.empty() && key != analyzed_key_) return;
  session_->analyzing = false;
  session_->status = "Pellwyn: " + message.toStdString();
  // The error text is never empty, even when the failure brings no message.
  session_->analyze_error = message.isEmpty() ? std::string("no answer") : message.toStdString();
  session_->service_unreachable = unreachable;
  refresh_ui();
}

void OverlayApp::build_ai_deck() {
  const std::vector<std::string> pool = names_of(session_->pool);
  // The pool is checked before the deck window is made, so a refusal shows only the notice on the
  // panel.
  if (static_cast<int>(pool.size()) < draft::MIN_POOL) {
    panel_->show_notice("Finish a draft, or open a Sealed pool, before building a deck.");
    return;
  }
  if (!deck_window_) deck_window_ = std::make_unique<ui::DeckWindow>(backend_);
  deck_window_->set_building();
  deck_window_->show();
  deck_window_->raise();
  if (arena_) deck_window_->move(arena_->left + 40, arena_->top + 60);
  if (deck_thread_ && deck_thread_->pending()) return;  // the window waits for that build

  DeckRequest payload;
  payload.pool = pool;
  payload.event_format = session_->format.empty() ? "Sealed" : session_->format;
  payload.set_code = session_->set_code;
  payload.event_id = session_->consume_key();
  // Any earlier build is no longer pending here, so its object can be replaced.
  deck_thread_ = std::make_unique<DeckBuildThread>(
      this, billing_, std::move(payload), [this](const Json& answer) { on_deck_built(answer); },
      [this](const CallFailure& failure) { on_deck_failed(failure.message); });
}

void OverlayApp::on_deck_built(const Json& answer) {
  telemetry_->record("deck_built", Json{{"set", session_->set_code},
                                        {"format", session_->format},
                                        {"poolSize", session_->pool.size()},
                                        {"colors", data::field(answer, "colors")},
                                        {"spells", data::field(answer, "spells")},
                                        {"lands", data::field(answer, "lands")}});
  if (!deck_window_) return;
  const data::Catalog& catalog = *catalog_;
  // The planner gets its mana costs through this lookup; a name the catalog does not know yields
  // an empty cost.
  deck_window_->show_plan(
      draft::plan_deck(answer, names_of(session_->pool), [&catalog](const std::string& name) {
        const CardPtr card = catalog.get_by_name(name);
        return card ? catalog.snapshot(card).mana_cost : std::string();
      }));
}

void OverlayApp::on_deck_failed(const QString& message) {
  if (deck_window_) deck_window_->set_error(message);
}

void OverlayApp::apply_account(const Json& account) {
  // The label falls back from email to name to "signed in". refresh_account() relies on that when
  // it passes an empty object for a service out of reach.
  std::string email = data::string_field(account, "email");
  if (email.empty()) email = data::string_field(account, "name");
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
  // A check already under way is left to finish; replacing it would destroy a pending call.
  if (account_check_ && account_check_->pending()) return;
  // The account call runs on a thread of its own, so a slow service never freezes the windows.
  account_check_ = std::make_unique<SessionCheck>(
      this, billing_, [this](const Json& account) { apply_account(account); },
      [this](bool rejected) {
        // A refused token signs out; a service out of reach keeps the fresh sign-in.
        if (rejected)
          logout();
        else
          apply_account(Json::object());
      });
}

void OverlayApp::retire_calls() {
  // Calls retired earlier are destroyed only once they are neither pending nor running.
  std::erase_if(retired_, [](const auto& call) { return !call->pending() && !call->running(); });
  // Calls are abandoned and kept, not destroyed: logout() can run inside the account check's own
  // callback, and a thread may still be at work.
  auto retire = [this](auto call) {
    if (!call) return;
    call->abandon();
    retired_.push_back(std::move(call));
  };
  retire(std::move(account_check_));
  retire(std::move(deck_thread_));
  for (auto& call : analyze_threads_) retire(std::move(call));
  analyze_threads_.clear();
  // With the key cleared, late answers no longer match, and the same pack can be analyzed again
  // after the next sign-in.
  analyzed_key_.clear();
}

void OverlayApp::logout() {
  // Nothing of the old account may go on: not its requests, not its telemetry.
  retire_calls();
  telemetry_->sign_out();
  clear_auth();
  billing_->set_token("");
  session_->account_email.clear();
  hide_overlay();
  // Sent last, so that receivers find the token and the account already cleared.
  emit logged_out();
}

}  // namespace pellwyn::app
