#pragma once
// Threads: each call blocks and runs on a worker thread; BrowserSignIn::cancel may come from any
// thread.
//
// The two ways of signing in: e-mail and password (sign in or create an account), and the
// browser with a loopback listener for the token. Both answer {"token", "user"}.
#include <atomic>
#include <mutex>
#include <string>

#include "core/json.h"
#include "core/models.h"
#include "net/http_client.h"
#include "services/auth_flow.h"

namespace pellwyn {

// Throws ServiceError when the service refuses, net errors on the way there, and
// std::runtime_error "Sign-in did not return a token." for an answer without one.
Json password_sign_in(const std::string& base_url, PasswordMode mode, const std::string& email,
                      const std::string& password, const net::CancelFlag& cancel = {});

// Listener, browser, the token, then the account. Throws std::runtime_error with a text for the
// user, or net::CancelledError once cancelled.
class BrowserSignIn {
 public:
  BrowserSignIn(std::string base_url, LoopbackAuthServer::UrlOpener open_url = {},
                int wait_seconds = 300);
  Json run(const net::CancelFlag& cancel = {});
  // Ends run() at once, without an answer.
  void cancel();

 private:
  std::string base_url_;
  LoopbackAuthServer::UrlOpener open_url_;
  int wait_seconds_;
  std::atomic<bool> cancelled_{false};
  std::mutex server_mutex_;
  LoopbackAuthServer* server_ = nullptr;  // alive only inside run()
};

}  // namespace pellwyn
