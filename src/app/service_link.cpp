/*
 * Owns the service client, the telemetry recorder and the calls in flight, and turns each call's
 * callbacks into signals. Analyses may overlap, and the key asked for last decides which answer is
 * current; a deck build or account check is not started while one is pending. Signing out moves
 * the calls to a retired list instead of waiting for them. To shut down, stop() cancels everything
 * first and join() waits afterwards.
 */
#include "app/service_link.h"

#include <algorithm>

#include "app/workers.h"
#include "core/logging.h"
#include "data/text.h"
#include "services/stored_sign_in.h"

namespace pellwyn::app {

namespace {
// The service's answer to a token it no longer knows.
constexpr long TOKEN_REFUSED = 401;
}  // namespace

// telemetry_ reads its address from client_, so client_ must stay declared before it in the class.
ServiceLink::ServiceLink(std::string api_base, const std::string& token, bool telemetry_enabled,
                         const BillingTimeouts& timeouts, const Telemetry::Options& telemetry,
                         std::shared_ptr<const LocalAdvice> local)
    : client_(std::make_shared<BillingClient>(std::move(api_base), token, timeouts)),
      local_(std::move(local)),
      telemetry_(
          std::make_unique<Telemetry>(client_->base_url(), token, telemetry_enabled, telemetry)) {}

// Each call cancels and joins itself as it goes.
ServiceLink::~ServiceLink() = default;

// The key is stored before the call starts, so a repeat is turned down whether the first is
// running, answered or failed. An empty key is turned down as long as nothing has been asked,
// because analyzed_key_ starts empty.
bool ServiceLink::analyze(const std::string& key, AnalyzeRequest request) {
  if (key == analyzed_key_) return false;
  analyzed_key_ = key;
  // Answered calls are dropped here, on the next request, and not in their own callbacks, which
  // would destroy a call while it is still reporting.
  std::erase_if(analyses_, [](const auto& call) { return !call->pending(); });
  analyses_.push_back(std::make_unique<AnalyzeThread>(
      this, client_, std::move(request), local_,
      [this, key](const Json& answer, bool offline) {
        // The captured key is compared when the answer arrives: if pack B was asked for after A,
        // A's late answer goes out with current = false.
        emit analyzed(answer, key == analyzed_key_, offline);
      },
      [this, key](const CallFailure& failure) {
        // A refused token concerns the account, so it is reported even for an older pack; other
        // failures of older packs are dropped silently.
        if (failure.status == TOKEN_REFUSED)
          emit account_refused();
        else if (key == analyzed_key_)
          emit analysis_failed(failure);
      }));
  return true;
}

bool ServiceLink::building_deck() const { return deck_ && deck_->pending(); }

void ServiceLink::build_deck(DeckRequest request) {
  if (building_deck()) return;
  deck_ = std::make_unique<DeckBuildThread>(
      this, client_, std::move(request), local_,
      [this](const Json& answer, bool offline) { emit deck_built(answer, offline); },
      [this](const CallFailure& failure) {
        if (failure.status == TOKEN_REFUSED)
          emit account_refused();
        else
          emit deck_failed(failure.message);
      });
}

void ServiceLink::check_account() {
  if (account_check_ && account_check_->pending()) return;
  account_check_ = std::make_unique<SessionCheck>(
      this, client_, [this](const Json& answer) { emit account(answer); },
      [this](bool rejected) {
        // A refused token signs out; a service out of reach keeps the fresh sign-in.
        if (rejected)
          emit account_refused();
        else
          emit account(Json::object());
      });
}

// Other kinds pass without being remembered. A snapshot is compared by its payload without the
// three time fields, so the same content with a new log_ts gives the same key and returns false.
bool ServiceLink::first_seen(const std::string& kind, const Json& payload) {
  if (!SNAPSHOT_KINDS.count(kind)) return true;
  // nlohmann's plain json sorts object keys, which makes the text canonical.
  nlohmann::json canonical = nlohmann::json::object();
  if (payload.is_object())
    for (auto& [key, value] : payload.items())
      if (key != "log_ts" && key != "local_hour" && key != "ts_approx")
        canonical[key] =
            nlohmann::json::parse(value.dump(-1, ' ', false, Json::error_handler_t::replace));
  const std::string key = canonical.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (snapshots_.count(key)) return false;
  // At 500 keys the whole set is emptied, which bounds memory; a snapshot seen before that can
  // then be recorded once more.
  if (snapshots_.size() >= MAX_SNAPSHOT_KEYS) snapshots_.clear();
  snapshots_.insert(key);
  return true;
}

void ServiceLink::record_log_event(const DraftEvent& event) {
  // Snapshots pass even when they are not live. first_seen() also stores the key, so it must run
  // only once per event.
  if (!(event.live || SNAPSHOT_KINDS.count(event.kind)) || !first_seen(event.kind, event.payload))
    return;
  TelemetryTime when;
  if (const Json& ts = data::field(event.payload, "log_ts"); ts.is_string())
    when = ts.get<std::string>();
  telemetry_->record("log_" + event.kind, event.payload, when);
}

void ServiceLink::retire_calls() {
  // Destroying a call joins it, so one whose thread still runs stays in the list; dropping it
  // would block the UI thread.
  std::erase_if(retired_, [](const auto& call) { return !call->pending() && !call->running(); });
  // Taking the pointer by value leaves the member null. The call itself lives on in retired_,
  // which matters when a slot of account_refused signs out while that call's callback is still on
  // the stack.
  auto retire = [this](auto call) {
    if (!call) return;
    call->abandon();
    retired_.push_back(std::move(call));
  };
  retire(std::move(account_check_));
  retire(std::move(deck_));
  for (auto& call : analyses_) retire(std::move(call));
  analyses_.clear();
  // With the key cleared, the next account can ask for the same pack again.
  analyzed_key_.clear();
}

void ServiceLink::sign_out() {
  retire_calls();
  telemetry_->sign_out();
  clear_auth();
  client_->set_token("");
}

bool ServiceLink::busy() const {
  // deck_ and account_check_ are null until first used and after a sign-out. Retired calls do not
  // count as busy.
  auto pending = [](const auto& call) { return call && call->pending(); };
  return std::any_of(analyses_.begin(), analyses_.end(), pending) || pending(deck_) ||
         pending(account_check_);
}

void ServiceLink::stop() {
  if (deck_) deck_->stop();
  for (auto& call : analyses_) call->stop();
  if (account_check_) account_check_->stop();
  for (auto& call : retired_) call->stop();
  // The calls' requests end while telemetry makes its last upload: quitting waits for the
  // slower of the two, not for their sum.
  telemetry_->shutdown();
}

void ServiceLink::join() {
  if (deck_) deck_->join();
  for (auto& call : analyses_) call->join();
  if (account_check_) account_check_->join();
  for (auto& call : retired_) call->join();
}

}  // namespace pellwyn::app
