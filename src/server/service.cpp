#include "server/service.h"

#include "server/credentials.h"

namespace pellwyn::server {

Service::Service(Database& db, SetRegistry& sets, ServiceConfig config)
    : db_(db),
      sets_(sets),
      config_(std::move(config)),
      accounts_(db, config_.token_prefix),
      per_email_(config_.attempts_per_email, config_.attempt_window),
      per_address_(config_.attempts_per_address, config_.attempt_window) {}

Router Service::router() {
  Router r;
  add_api_routes(r);
  add_page_routes(r);
  return r;
}

bool Service::attempt_allowed(const std::string& client, const std::string& email) {
  if (!per_address_.allow(client)) return false;
  // Counted under the normalised address, so "A@x.org " and "a@x.org" share one budget.
  const auto normal = normalise_email(email);
  return per_email_.allow(normal ? *normal : email);
}

}  // namespace pellwyn::server
