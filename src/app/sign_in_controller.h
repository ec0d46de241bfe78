#pragma once
// Threads: the UI thread; each sign-in and the stored sign-in's check run on a worker of their
// own, one at a time.
//
// Signing in behind the login window: the window asks, this does the network side and tells the
// window how it went. A window closed before anyone signed in cancels what runs.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <string>

#include "core/json.h"
#include "core/models.h"
#include "services/worker.h"
#include "ui/login_window.h"

namespace pellwyn {
class BrowserSignIn;
}  // namespace pellwyn

namespace pellwyn::app {

class SessionCheck;

class SignInController : public QObject {
  Q_OBJECT
 public:
  // Opens a URL in the user's browser; true when the desktop took it.
  using UrlOpener = std::function<bool(const QString& url)>;

  // `base_url`: the service's address.
  explicit SignInController(std::string base_url, QObject* parent = nullptr);
  // Cancels and joins whatever runs, and closes the window.
  ~SignInController() override;

  // A fresh login window; one still open is dropped without counting as a cancel.
  void show();
  // Checks a stored token while the window says so: `restored` or `restore_failed` follows.
  void check_stored(const std::string& token);
  // Closes and drops the window without counting it as a cancel.
  void close_window();
  // Cancels the running sign-in or check; join() then waits for it (bounded).
  void stop();
  void join();

  // Replaces the system browser (tests).
  void set_url_opener(UrlOpener open_url) { open_url_ = std::move(open_url); }

  ui::LoginWindow* window() const { return window_; }
  // A sign-in's thread is running.
  bool working() const;
  bool checking() const;

 signals:
  void signed_in(const QString& token, const QVariantMap& account);
  void restored(const pellwyn::Json& account);
  // `rejected`: the service said no to the token; otherwise it could not be asked.
  void restore_failed(bool rejected);
  // The window was closed before anyone signed in.
  void cancelled();

 private:
  void sign_in_with_password(PasswordMode mode, const QString& email, const QString& password);
  void sign_in_with_browser();
  void open_forgot_password();
  void on_window_cancelled();
  void cancel_sign_in();
  // Runs `call` on a fresh worker (after cancel_sign_in); its answer {"token", "user"} or failure
  // comes back to the window unless the sign-in was cancelled first.
  void run(QString name, std::function<Json(const CancelFlag&)> call);
  void finish(int run, const Json& answer, const QString& failure, long status);

  std::string base_url_;
  UrlOpener open_url_;
  QPointer<ui::LoginWindow> window_;
  std::unique_ptr<Worker> worker_;
  std::shared_ptr<BrowserSignIn> browser_;
  int runs_ = 0;  // the current run's number; a report from an older one is dropped
  std::unique_ptr<SessionCheck> check_;
};

}  // namespace pellwyn::app
