#pragma once
// Threads: every method runs on the UI thread; each call to the service runs on a worker of its
// own and its answer comes back here as a signal.
//
// The overlay's side of the product's service: the client with the sign-in token, the telemetry
// recorder, and the one-shot calls (pack analysis, deck building, the account check). A call of
// an account that signed out reports nothing any more. An analysis or deck build that cannot
// reach the service is answered by the local engine when one is given; a refused token (401)
// ends the sign-in as the account check does.
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/models.h"
#include "services/service_client.h"
#include "services/telemetry.h"
#include "services/worker.h"

namespace pellwyn::app {

class AnalyzeThread;
class DeckBuildThread;
class LocalAdvice;
class SessionCheck;

// The account snapshots the game re-sends whenever its home screen refreshes.
inline const std::set<std::string, std::less<>> SNAPSHOT_KINDS = {"rank", "course", "inventory"};
inline constexpr std::size_t MAX_SNAPSHOT_KEYS = 500;

class ServiceLink : public QObject {
  Q_OBJECT
 public:
  ServiceLink(std::string api_base, const std::string& token, bool telemetry_enabled,
              const BillingTimeouts& timeouts, const Telemetry::Options& telemetry,
              std::shared_ptr<const LocalAdvice> local = nullptr);
  ~ServiceLink() override;

  BillingClient& client() { return *client_; }
  Telemetry& telemetry() { return *telemetry_; }

  // Asks for the analysis of the pack `key` names, unless it was the last one asked for (a
  // failed analysis is not asked again). False then.
  bool analyze(const std::string& key, AnalyzeRequest request);
  void build_deck(DeckRequest request);
  // A build that has not answered yet; the deck window waits for it.
  bool building_deck() const;
  // A check still running is not asked again.
  void check_account();
  // A log event as telemetry: every live one, and each account snapshot once.
  void record_log_event(const DraftEvent& event);
  // Nothing of the old account goes on: its calls are dropped, its telemetry ends, the stored
  // sign-in is removed.
  void sign_out();

  // Calls still awaiting their answer.
  bool busy() const;
  // Cancels every call and makes telemetry's last upload; join() then waits for the calls.
  void stop();
  void join();

 signals:
  // Every answer; `current` when it is the answer to the pack asked for last, `offline` when it
  // was worked out here because the service could not be reached.
  void analyzed(const pellwyn::Json& answer, bool current, bool offline);
  void analysis_failed(const pellwyn::CallFailure& failure);  // of the pack asked for last
  void deck_built(const pellwyn::Json& answer, bool offline);
  void deck_failed(const QString& message);
  void account(const pellwyn::Json& account);  // empty when the service could not be reached
  // The service refused the token: of the account check, an analysis or a deck build.
  void account_refused();

 private:
  // The stamps of a repeated snapshot change; what it says does not.
  bool first_seen(const std::string& kind, const Json& payload);
  // Drops the calls in flight; nothing they answer is reported.
  void retire_calls();

  std::shared_ptr<BillingClient> client_;
  std::shared_ptr<const LocalAdvice> local_;
  std::unique_ptr<Telemetry> telemetry_;
  std::vector<std::unique_ptr<AnalyzeThread>> analyses_;
  std::unique_ptr<DeckBuildThread> deck_;
  std::unique_ptr<SessionCheck> account_check_;
  // Calls of a signed-out account: cancelled, their answers ignored, joined once they end.
  std::vector<std::unique_ptr<ServiceCall>> retired_;
  std::string analyzed_key_;
  std::set<std::string> snapshots_;
};

}  // namespace pellwyn::app
