#pragma once
// The service's routes over its parts: the JSON API the desktop program calls, and the pages it
// opens in the browser. One Service per process; every handler may run on any worker thread.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "server/accounts.h"
#include "server/database.h"
#include "server/http.h"
#include "server/rate_limiter.h"
#include "server/sets.h"

namespace pellwyn::server {

struct ServiceConfig {
  std::string token_prefix;
  // Sign-in attempts (login and register, API and page alike) allowed per window.
  int attempts_per_email = 10;
  int attempts_per_address = 60;
  std::chrono::seconds attempt_window{15 * 60};
  // Google sign-in needs a client id and secret; without them the page says it is not set up.
  bool google_configured = false;
  std::size_t max_events_per_batch = 500;
  // How long a token's look-up is trusted without asking the store again. A password reset made
  // in this process signs the account's tokens out at once; one made by another process sharing
  // the database (PostgreSQL) takes effect here within this time.
  std::chrono::seconds remember_tokens{30};
  // Peers that are our own reverse proxies: for their requests the client is the last address
  // of X-Forwarded-For (the one the proxy itself added). Anyone else's header is ignored, since
  // a client can write whatever it likes there.
  std::vector<std::string> trusted_proxies;
};

class Service {
 public:
  Service(Database& db, SetRegistry& sets, ServiceConfig config);

  Router router();

  // For handlers of both files.
  Accounts& accounts() { return accounts_; }
  // False (and counts nothing more) when the address or e-mail has used up its attempts.
  bool attempt_allowed(const Request& req, const std::string& email);
  // The address a request comes from, looking through a trusted proxy.
  std::string client_of(const Request& req) const;

 private:
  void add_api_routes(Router& router);
  void add_page_routes(Router& router);

  Response sign_in(const Request& req, bool create);
  Response me(const Request& req);
  Response analyze(const Request& req);
  Response build_deck(const Request& req);
  Response telemetry(const Request& req);
  Response version(const Request& req);
  Response health(const Request& req);

  Response desktop_page(const Request& req);
  Response desktop_submit(const Request& req, bool create);
  Response register_page(const Request& req);
  Response login_help(const Request& req);
  Response reset_page(const Request& req);
  Response reset_submit(const Request& req);

  Database& db_;
  SetRegistry& sets_;
  ServiceConfig config_;
  Accounts accounts_;
  RateLimiter per_email_;
  RateLimiter per_address_;
};

// The account of a request's "Authorization: Bearer ..." header.
std::optional<Account> bearer_account(Accounts& accounts, const Request& req);

}  // namespace pellwyn::server
