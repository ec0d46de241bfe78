/*
 * Builds the service's parts from one config and decides whose attempt budget a request spends.
 * attempt_allowed resolves the sender through client_of and asks the per-address limiter first,
 * turning to the per-e-mail one only if that agrees.
 */
#include "server/service.h"

#include "server/credentials.h"

namespace pellwyn::server {

// config_ is declared before accounts_ and the limiters, so they can read it here; the parameter
// itself has been moved from.
Service::Service(Database& db, SetRegistry& sets, ServiceConfig config)
    : db_(db),
      sets_(sets),
      config_(std::move(config)),
      accounts_(db, config_.token_prefix),
      per_email_(config_.attempts_per_email, config_.attempt_window),
      per_address_(config_.attempts_per_address, config_.attempt_window) {
  accounts_.remember_tokens(config_.remember_tokens);
}

Router Service::router() {
  Router r;
  add_api_routes(r);
  add_page_routes(r);
  return r;
}

std::string Service::client_of(const Request& req) const {
  bool trusted = false;
  for (const std::string& proxy : config_.trusted_proxies) trusted = trusted || proxy == req.client;
  if (!trusted || req.forwarded_for.empty()) return req.client;
  // From a listed proxy, "a, b" gives "b"; a blank last entry, as in "a, ", falls back to the
  // peer's own address.
  std::string_view last = req.forwarded_for;
  if (const std::size_t comma = last.rfind(','); comma != std::string_view::npos)
    last = last.substr(comma + 1);
  while (!last.empty() && last.front() == ' ') last.remove_prefix(1);
  while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
  return last.empty() ? req.client : std::string(last);
}

bool Service::attempt_allowed(const Request& req, const std::string& email) {
  if (!per_address_.allow(client_of(req))) return false;
  // Counted under the normalised address, so "A@x.org " and "a@x.org" share one budget.
  const auto normal = normalise_email(email);
  return per_email_.allow(normal ? *normal : email);
}

}  // namespace pellwyn::server
