#pragma once
// The client of the product's web service: sign-in, account, pack analysis and deck building.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/models.h"
#include "net/http_client.h"

namespace pellwyn {

// The event formats the sign-in gate applies to.
inline const std::set<std::string, std::less<>> LIMITED_FORMATS(EVENT_FORMATS.begin(),
                                                                EVENT_FORMATS.end());

// A failure the service reported: its "message", else its "error", else "HTTP {status}".
class ServiceError : public std::runtime_error {
 public:
  ServiceError(long status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  long status() const { return status_; }

 private:
  long status_;
};

// What the analysis call sends; the client fills the wire defaults (format, picks, seen cap).
struct AnalyzeRequest {
  std::string draft_id;
  std::vector<std::string> pack;  // pack order
  std::vector<std::string> pool;  // pick order
  int pack_number = 1;
  int pick_number = 1;
  std::string event_format;  // "PremierDraft" when empty
  std::string set_code;
  Json seen = Json::array();  // records {"pack", "pick", "names"}, oldest first; last 24 sent
  int picks = 1;              // at least 1 is sent
};

struct DeckRequest {
  std::vector<std::string> pool;
  std::string event_format;  // "Sealed" when empty
  std::string set_code;
  std::string event_id;
};

// Per-request time-outs in seconds.
struct BillingTimeouts {
  double sign_in_s = 20;
  double me_s = 15;
  double analyze_s = 60;
  double build_deck_s = 90;
};

// One independent request per call: no retries, no caching, no shared connection. Every failure
// throws: ServiceError for a refused request (me: net::HttpError "HTTP {status}"),
// net::HttpError for a transport failure or time-out, and std::runtime_error for a successful
// answer that is not JSON or is too large. A successful JSON answer that is not an object reads
// as an empty object.
//
// Thread safety: the calls may run on any thread, several at once. The token may be replaced
// from the UI thread while workers read it; it is guarded by a mutex, so each request sees
// either the old token or the new one.
class BillingClient {
 public:
  // The client's own user agent, distinct from config::USER_AGENT.
  static constexpr std::string_view CLIENT_USER_AGENT = "Pellwyn-overlay/0.1";
  // Service answers larger than this are refused rather than parsed.
  static constexpr std::size_t MAX_ANSWER_BYTES = 32u << 20;

  using Timeouts = BillingTimeouts;

  // An empty base URL means config::PRODUCTION_API; a trailing "/" is dropped.
  explicit BillingClient(std::string base_url = "", std::string token = "", Timeouts timeouts = {});

  const std::string& base_url() const { return base_url_; }
  std::string token() const;
  void set_token(std::string token);

  // Sign-in posts ({"email", "password"}, user agent only). A non-empty "token" in a successful
  // answer becomes the client's token. Returns the answer. Every call ends with
  // net::CancelledError as soon as `cancel` is raised.
  Json login(const std::string& email, const std::string& password,
             const net::CancelFlag& cancel = {});
  // "register" in the service's terms; the C++ keyword forbids the bare name.
  Json register_account(const std::string& email, const std::string& password,
                        const net::CancelFlag& cancel = {});
  // The signed-in account ("email", "name").
  Json me(const net::CancelFlag& cancel = {});
  Json analyze(const AnalyzeRequest& request, const net::CancelFlag& cancel = {});
  Json build_deck(const DeckRequest& request, const net::CancelFlag& cancel = {});

  // The bodies those two calls post, for whoever answers them without the service.
  static Json analyze_body(const AnalyzeRequest& request);
  static Json deck_body(const DeckRequest& request);

 private:
  Json post(std::string_view path, const Json& body, double timeout_s, bool with_token,
            const net::CancelFlag& cancel = {});
  // Login and registration: posts the credentials and keeps the token the answer carries.
  Json sign_in(const char* path, const std::string& email, const std::string& password,
               const net::CancelFlag& cancel);

  std::string base_url_;
  Timeouts timeouts_;
  mutable std::mutex token_mutex_;
  std::string token_;
};

}  // namespace pellwyn
