/*
 * Performs both sign-ins as blocking calls that return the token with the user's data, or throw.
 * The password way is a single request through a temporary BillingClient. The browser way
 * publishes its listener for cancel(), waits for the token, withdraws and closes the listener, and
 * then loads the account with that token. run() and cancel() meet in cancelled_ and server_, the
 * latter guarded by server_mutex_.
 */
#include "services/sign_in.h"

#include <chrono>
#include <memory>
#include <stdexcept>

#include "core/json_fields.h"
#include "services/service_client.h"

namespace pellwyn {

Json password_sign_in(const std::string& base_url, PasswordMode mode, const std::string& email,
                      const std::string& password, const net::CancelFlag& cancel) {
  // This client and the token it stores end with the call, so the token is taken from the answer
  // and handed to the caller.
  BillingClient client(base_url);
  Json answer = mode == PasswordMode::Register ? client.register_account(email, password, cancel)
                                               : client.login(email, password, cancel);
  const std::string token = string_field(answer, "token");
  if (token.empty()) throw std::runtime_error("Sign-in did not return a token.");
  return Json{{"token", token}, {"user", field(answer, "user")}};
}

BrowserSignIn::BrowserSignIn(std::string base_url, LoopbackAuthServer::UrlOpener open_url,
                             int wait_seconds)
    : base_url_(std::move(base_url)), open_url_(std::move(open_url)), wait_seconds_(wait_seconds) {}

// The flag is raised before server_ is looked at, while run() publishes server_ before it tests
// the flag. Whichever comes first, either run() sees the flag or this call reaches the listener.
// The flag is not lowered again, so a cancelled object stays cancelled.
void BrowserSignIn::cancel() {
  cancelled_ = true;
  std::lock_guard lock(server_mutex_);
  if (server_) server_->cancel();
}

Json BrowserSignIn::run(const net::CancelFlag& cancel) {
  std::unique_ptr<LoopbackAuthServer> server;
  try {
    server = std::make_unique<LoopbackAuthServer>(open_url_);
  } catch (const std::exception& e) {
    throw std::runtime_error("Could not open a local port for sign-in (" + std::string(e.what()) +
                             ").");
  }
  {
    std::lock_guard lock(server_mutex_);
    server_ = server.get();
  }
  std::string token;
  if (!cancelled_) {
    server->open_browser(base_url_, "google");
    token = server->wait(std::chrono::seconds(wait_seconds_));
  }
  {
    std::lock_guard lock(server_mutex_);
    // Withdrawn under the lock before the listener is closed and destroyed, so cancel() cannot
    // reach a dead object.
    server_ = nullptr;
  }
  server->close();
  // Tested before the token, so a cancel during the wait is reported as such, not as a sign-in
  // that did not finish.
  if (cancelled_) throw net::CancelledError("browser sign-in cancelled");
  if (token.empty()) throw std::runtime_error("Google sign-in did not finish. Try again.");
  Json account;
  try {
    account = BillingClient(base_url_, token).me(cancel);
  } catch (const net::CancelledError&) {
    // Passed on unchanged, so the handler below does not turn a cancellation into an account that
    // could not be loaded.
    throw;
  } catch (const std::exception&) {
    throw std::runtime_error("Signed in, but your account could not be loaded. Try again.");
  }
  return Json{{"token", token}, {"user", account}};
}

}  // namespace pellwyn
