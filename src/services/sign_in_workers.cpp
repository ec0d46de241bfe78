/*
 * Runs the sign-ins on QThread subclasses and turns their outcome into the signals ok and failed.
 * PasswordWorker sends one request through a BillingClient it shares with its creator;
 * GoogleWorker runs a loopback listener, then asks for the account with a client of its own.
 * Between threads, GoogleWorker shares cancelled_ and, under server_mutex_, the pointer to the
 * listener that run() owns.
 */
#include "services/sign_in_workers.h"

#include <QJsonDocument>
#include <chrono>

#include "services/auth_flow.h"
#include "services/service_client.h"

namespace pellwyn {

namespace {

// Converts by way of JSON text. Anything but an object, such as the null used for a missing
// "user", gives an empty map. dump() throws on invalid UTF-8; both callers are inside a try, so
// that ends as failed.
QVariantMap to_variant_map(const Json& j) {
  if (!j.is_object()) return {};
  return QJsonDocument::fromJson(QByteArray::fromStdString(j.dump())).toVariant().toMap();
}

}  // namespace

// Sharing ownership keeps the client alive while the thread runs. A successful sign-in also stores
// the token in that same client.
PasswordWorker::PasswordWorker(std::shared_ptr<BillingClient> client, PasswordMode mode,
                               QString email, QString password)
    : client_(std::move(client)),
      mode_(mode),
      email_(std::move(email)),
      password_(std::move(password)) {}

void PasswordWorker::run() {
  try {
    const std::string email = email_.toStdString(), password = password_.toStdString();
    Json answer = mode_ == PasswordMode::Register ? client_->register_account(email, password)
                                                  : client_->login(email, password);
    // value() throws on anything but an object, hence the test. A missing token becomes null and,
    // like a number or an empty string, is turned down below.
    const Json token = answer.is_object() ? answer.value("token", Json()) : Json();
    if (!token.is_string() || token.get<std::string>().empty()) {
      emit failed(QStringLiteral("Sign-in did not return a token."), 0);
      return;
    }
    emit ok(QString::fromStdString(token.get<std::string>()),
            to_variant_map(answer.value("user", Json())));
  } catch (const ServiceError& e) {
    // Must come before the general handler, which would also catch a ServiceError and report 0 in
    // place of a status such as 401.
    emit failed(QString::fromUtf8(e.what()), e.status());
  } catch (const std::exception& e) {
    emit failed(QString::fromUtf8(e.what()), 0);
  }
}

GoogleWorker::GoogleWorker(QString base_url, UrlOpener open_url, int wait_seconds)
    : base_url_(std::move(base_url)), open_url_(std::move(open_url)), wait_seconds_(wait_seconds) {}

// Flag first, then the pointer: if the listener is not published yet, run() finds the flag set and
// skips the browser and the wait.
void GoogleWorker::cancel() {
  cancelled_ = true;
  std::lock_guard lock(server_mutex_);
  if (server_) server_->cancel();
}

void GoogleWorker::run() {
  std::unique_ptr<LoopbackAuthServer> server;
  try {
    auto opener = open_url_;
    // The lambda holds its own copy of the opener. An empty opener makes it return false instead
    // of being called, which would throw.
    server = std::make_unique<LoopbackAuthServer>(
        [opener](const std::string& url) { return opener && opener(QString::fromStdString(url)); });
  } catch (const std::exception& e) {
    emit failed(QStringLiteral("Could not open a local port for sign-in (%1).")
                    .arg(QString::fromUtf8(e.what())),
                0);
    return;
  }
  {
    std::lock_guard lock(server_mutex_);
    server_ = server.get();
  }
  std::string token;
  if (!cancelled_) {
    server->open_browser(base_url_.toStdString(), "google");
    token = server->wait(std::chrono::seconds(wait_seconds_));
  }
  {
    std::lock_guard lock(server_mutex_);
    // From here cancel() only sets the flag; the listener can be closed and destroyed without
    // another thread using it.
    server_ = nullptr;
  }
  server->close();
  // A cancelled run emits neither ok nor failed, even if a token had arrived; QThread's finished
  // is the only signal that follows.
  if (cancelled_) return;
  if (token.empty()) {
    emit failed(QStringLiteral("Google sign-in did not finish. Try again."), 0);
    return;
  }
  try {
    BillingClient client(base_url_.toStdString(), token);
    Json account = client.me();
    emit ok(QString::fromStdString(token), to_variant_map(account));
  } catch (const std::exception&) {
    // Any failure here carries status 0, even when the service refused the request with an HTTP
    // status.
    emit failed(QStringLiteral("Signed in, but your account could not be loaded. Try again."), 0);
  }
}

}  // namespace pellwyn
