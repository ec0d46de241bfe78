#pragma once
// The desktop shell: the login window first, the overlay once someone is signed in, and the
// update offer at every start.
#include <QObject>
#include <QProgressDialog>
#include <QVariantMap>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/overlay_app.h"
#include "app/sign_in_controller.h"
#include "app/update_flow.h"
#include "core/json.h"
#include "ui/login_window.h"

class QMessageBox;

namespace pellwyn::app {

struct DesktopOptions {
  OverlayOptions overlay;
  // Shows a message box modally and returns the button chosen; tests answer for the user.
  std::function<int(QMessageBox&)> ask;
  // Where update downloads go; empty: a private folder made for each download.
  std::filesystem::path update_directory;
  // Hands a verified installer to the system; tests replace it. Empty: the platform's own, and
  // updates are offered only where the platform can install them.
  std::function<void(const std::filesystem::path&)> launch_installer;
};

class DesktopApp : public QObject {
  Q_OBJECT
 public:
  DesktopApp(bool demo, bool skip_auth, DesktopOptions options = {});
  ~DesktopApp() override;

  // Shuts the overlay down and joins the shell's own threads. Safe to call more than once.
  void shutdown();

  OverlayApp* overlay() { return overlay_.get(); }
  SignInController& sign_in() { return *sign_in_; }
  ui::LoginWindow* login() { return sign_in_->window(); }
  QProgressDialog* update_progress() { return updates_->progress(); }
  bool checking_session() const { return sign_in_->checking(); }
  bool downloading_update() const { return updates_->downloading(); }
  bool checking_for_update() const { return updates_->checking(); }

  // Update slots, public for the shell's tests.
  void on_update_available(const Json& record) { updates_->on_update_available(record); }
  void cancel_update() { updates_->cancel(); }

 signals:
  // The update flow reached an end: the installer was handed over, or it failed or was cancelled.
  void update_settled();

 private:
  OverlayApp& ensure_overlay();
  void show_login();
  void enter_overlay(const Json& account);
  void on_restored(const Json& account);
  void on_restore_failed(bool rejected);
  void on_signed_in(const QString& token, const QVariantMap& user);

  DesktopOptions options_;
  bool demo_, skip_auth_;
  std::string saved_token_;
  std::unique_ptr<OverlayApp> overlay_;
  std::unique_ptr<SignInController> sign_in_;
  std::unique_ptr<UpdateFlow> updates_;
  bool shut_down_ = false;
};

}  // namespace pellwyn::app
