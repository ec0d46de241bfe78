/*
 * Joins sign-in, the overlay and the update check into one lifetime. Signals from the sign-in
 * controller arrive at the handlers here, which hand the token to the overlay's billing and then
 * swap the login window for the overlay. The overlay is created on first need and kept, so logging
 * out only brings the login window back. Shutdown may be reached by several routes and tolerates
 * repeats.
 */
#include "app/desktop_app.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/workers.h"
#include "core/config.h"
#include "core/json_fields.h"
#include "core/logging.h"
#include "core/settings.h"
#include "services/service_client.h"
#include "services/stored_sign_in.h"

namespace pellwyn::app {

namespace {

// Goes through JSON text because Qt and the Json type share no direct conversion here. Parsing
// runs without exceptions, so bad text gives a discarded value that is not an object; callers must
// check.
Json json_of(const QVariantMap& map) {
  return Json::parse(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson().toStdString(),
                     nullptr, false);
}

}  // namespace

DesktopApp::DesktopApp(bool demo, bool skip_auth, DesktopOptions options)
    : options_(std::move(options)), demo_(demo), skip_auth_(skip_auth) {
  register_metatypes();
  const std::string api_base = config::service_base(load_settings().api_base_url());
  sign_in_ = std::make_unique<SignInController>(api_base);
  connect(sign_in_.get(), &SignInController::signed_in, this, &DesktopApp::on_signed_in);
  connect(sign_in_.get(), &SignInController::restored, this, &DesktopApp::on_restored);
  connect(sign_in_.get(), &SignInController::restore_failed, this, &DesktopApp::on_restore_failed);
  // Closing the last window does not end the application, so giving up on sign-in has to quit
  // explicitly.
  connect(sign_in_.get(), &SignInController::cancelled, this, [] { QCoreApplication::quit(); });
  updates_ = std::make_unique<UpdateFlow>(
      api_base, UpdateOptions{options_.ask, options_.update_directory, options_.launch_installer});
  connect(updates_.get(), &UpdateFlow::settled, this, &DesktopApp::update_settled);

  saved_token_ = string_field(load_auth(), "token");
  updates_->start_check();
  // Either switch skips the login window and the stored token check, and the overlay opens with no
  // account. The update check has already been started by then.
  if (demo_ || skip_auth_) {
    ensure_overlay().show_overlay(std::nullopt);
    return;
  }
  show_login();
  if (!saved_token_.empty()) sign_in_->check_stored(saved_token_);
}

DesktopApp::~DesktopApp() { shutdown(); }

OverlayApp& DesktopApp::ensure_overlay() {
  if (!overlay_) {
    OverlayOptions overlay_options = options_.overlay;
    if (!overlay_options.ask) overlay_options.ask = options_.ask;  // one way to show a box
    overlay_ = std::make_unique<OverlayApp>(demo_, skip_auth_, std::move(overlay_options));
    // Connected only on creation; connecting on each call would run the handler several times for
    // one logout.
    connect(overlay_.get(), &OverlayApp::logged_out, this, &DesktopApp::show_login);
  }
  return *overlay_;
}

void DesktopApp::show_login() { sign_in_->show(); }

void DesktopApp::on_restored(const Json& account) {
  OverlayApp& overlay = ensure_overlay();
  if (!saved_token_.empty()) overlay.billing().set_token(saved_token_);
  enter_overlay(account);
}

void DesktopApp::on_restore_failed(bool rejected) {
  // A token the service refuses is forgotten. A service that cannot be reached (offline, down,
  // timed out) says nothing about the token, so the stored sign-in stays for the next start.
  if (!rejected) return;
  clear_auth();
  saved_token_.clear();
  if (overlay_) overlay_->billing().set_token("");
}

void DesktopApp::on_signed_in(const QString& token, const QVariantMap& user) {
  const Json account = user.isEmpty() ? Json::object() : json_of(user);
  // A failed save costs only the stored sign-in: the session goes on with the token in memory.
  try {
    save_auth(Json{{"token", token.toStdString()}, {"email", field(account, "email")}});
  } catch (const std::exception& e) {
    qCWarning(logging::app()) << "the sign-in could not be stored:" << e.what();
  }
  ensure_overlay().billing().set_token(token.toStdString());
  enter_overlay(account.is_object() ? account : Json::object());
}

void DesktopApp::enter_overlay(const Json& account) {
  sign_in_->close_window();
  const bool has_email = !string_field(account, "email").empty();
  // An account without an email is shown as no account at all.
  ensure_overlay().show_overlay(has_email ? std::optional<Json>(account) : std::nullopt);
}

// Stop requests go to both controllers before either is joined, so their threads can wind down at
// the same time instead of one after the other. A repeated call still reaches the overlay, since
// one may have been created after the first call.
void DesktopApp::shutdown() {
  if (shut_down_) {
    if (overlay_) overlay_->shutdown();
    return;
  }
  shut_down_ = true;
  sign_in_->stop();
  updates_->stop();
  if (overlay_) overlay_->shutdown();
  sign_in_->join();
  updates_->join();
}

}  // namespace pellwyn::app
