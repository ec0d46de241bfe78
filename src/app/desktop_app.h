#pragma once
// The desktop shell: the login window first, the overlay once someone is signed in, and the
// update offer at every start.
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QVariantMap>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/overlay_app.h"
#include "app/workers.h"
#include "core/json.h"
#include "ui/login_window.h"

class QMessageBox;

namespace pellwyn::app {

class SessionCheck;
class UpdateCheckThread;
class UpdateDownloadThread;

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

// "api.pellwyn.example": the service website's host, as messages name it.
QString service_host();

class DesktopApp : public QObject {
  Q_OBJECT
 public:
  DesktopApp(bool demo, bool skip_auth, DesktopOptions options = {});
  ~DesktopApp() override;

  // Shuts the overlay down and joins the shell's own threads. Safe to call more than once.
  void shutdown();

  OverlayApp* overlay() { return overlay_.get(); }
  ui::LoginWindow* login() { return login_; }
  QProgressDialog* update_progress() { return update_progress_; }
  bool checking_session() const { return check_ && check_->pending(); }
  bool downloading_update() const { return update_dl_ != nullptr; }
  bool checking_for_update() const { return update_check_ != nullptr; }

  // Update slots, public for the shell's tests.
  void on_update_available(const Json& record);
  void cancel_update();

 signals:
  // The update flow reached an end: the installer was handed over, or it failed or was cancelled.
  void update_settled();

 private:
  OverlayApp& ensure_overlay();
  void restore_session();
  void show_login();
  void enter_overlay(const Json& account);
  void on_session_ok(const Json& account);
  void on_session_failed(bool rejected);
  void on_login_cancelled();
  void on_signed_in(const QString& token, const QVariantMap& user);

  bool can_install_updates() const;
  void start_update_check();
  void download_update(const std::string& url);
  void on_update_progress(qint64 got, qint64 total);
  void on_update_cancelled();
  void on_update_downloaded(const QString& path);
  void on_update_failed(const QString& message);
  void close_update_progress();
  int ask(QMessageBox& box);

  DesktopOptions options_;
  bool demo_, skip_auth_;
  std::string api_base_;
  Json saved_;
  std::unique_ptr<OverlayApp> overlay_;
  QPointer<ui::LoginWindow> login_;
  std::unique_ptr<SessionCheck> check_;
  std::unique_ptr<UpdateCheckThread> update_check_;
  std::unique_ptr<UpdateDownloadThread> update_dl_;
  QPointer<QProgressDialog> update_progress_;
  bool update_prompted_ = false;
  bool shut_down_ = false;
};

}  // namespace pellwyn::app
