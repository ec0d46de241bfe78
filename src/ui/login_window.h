#pragma once
// The sign-in window shown at every start: e-mail and password (sign in or create an account),
// or Google through the browser and a loopback listener. Network work runs on one worker
// thread at a time so the window stays responsive.
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>

#include "services/sign_in_workers.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pellwyn {
class BillingClient;
}  // namespace pellwyn

namespace pellwyn::ui {

// The friendly form of a worker's failure: by the service's status when it refused the request
// (0 when the failure is not a refusal), else by the words of its text.
QString friendly_message(const QString& failure, long status = 0);

class LoginWindow : public QWidget {
  Q_OBJECT

 public:
  explicit LoginWindow(const QString& base_url, QWidget* parent = nullptr);
  ~LoginWindow() override;

  void begin_restore(const QString& message = QStringLiteral("Checking your session…"));
  void end_restore();
  void dismiss();

  // Replaces the system browser (tests; the default opens the desktop's browser).
  void set_url_opener(UrlOpener open_url) { open_url_ = std::move(open_url); }

  PasswordMode mode() const { return mode_; }
  QString message() const;
  bool busy() const;
  bool worker_running() const;
  // Widgets, for tests.
  QLineEdit* email_field() const { return email_; }
  QLineEdit* password_field() const { return password_; }
  QPushButton* submit_button() const { return submit_; }
  QPushButton* google_button() const { return google_; }
  QPushButton* mode_link() const { return mode_link_; }
  QPushButton* forgot_link() const { return forgot_; }
  QLabel* heading() const { return heading_; }
  QLabel* note() const { return note_; }

 signals:
  void signed_in(const QString& token, const QVariantMap& account);
  void cancelled();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void set_busy(bool busy, const QString& message);
  void submit();
  void sign_in_with_google();
  void toggle_mode();
  // Wires a worker's report to the window; `forget` runs when its thread has finished.
  void start_worker(SignInWorker* worker, std::function<void()> forget);
  void on_ok(const QString& token, const QVariantMap& account);
  void on_failed(const QString& message, long status);

  QString base_url_;
  std::shared_ptr<BillingClient> client_;
  QPointer<PasswordWorker> password_worker_;
  QPointer<GoogleWorker> google_worker_;
  bool signed_ = false;
  bool busy_ = false;
  PasswordMode mode_ = PasswordMode::SignIn;
  UrlOpener open_url_;

  QLabel* heading_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLineEdit* password_ = nullptr;
  QPushButton* forgot_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* submit_ = nullptr;
  QPushButton* google_ = nullptr;
  QLabel* note_ = nullptr;
  QPushButton* mode_link_ = nullptr;
};

}  // namespace pellwyn::ui
