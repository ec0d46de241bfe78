#pragma once
// The sign-in window shown at every start: e-mail and password (sign in or create an account),
// or Google through the browser. It checks what was typed and asks for a sign-in; whoever does
// the signing in tells it how that goes.
#include <QString>
#include <QWidget>

#include "core/models.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace pellwyn::ui {

// The friendly form of a sign-in's failure: by the service's status when it refused the request
// (0 when the failure is not a refusal), else by the words of its text.
QString friendly_message(const QString& failure, long status = 0);

class LoginWindow : public QWidget {
  Q_OBJECT

 public:
  explicit LoginWindow(QWidget* parent = nullptr);

  // Greys the form out and shows `message` while something runs; `busy` false gives it back.
  void set_busy(bool busy, const QString& message);
  void begin_restore(const QString& message = QStringLiteral("Checking your session…"));
  void end_restore();
  // A sign-in failed: the form comes back with the friendly form of the failure.
  void show_failure(const QString& failure, long status);
  // Closes without counting as a cancel.
  void dismiss();

  PasswordMode mode() const { return mode_; }
  QString message() const;
  bool busy() const;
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
  // Asked for once the form is well filled in (and the browser sign-in at any time); the window
  // then stays busy until it is shown a failure or dismissed.
  void password_submitted(pellwyn::PasswordMode mode, const QString& email,
                          const QString& password);
  void browser_sign_in_requested();
  void forgot_password_requested();
  // Closed by the user before anyone signed in.
  void cancelled();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void submit();
  void sign_in_with_google();
  void toggle_mode();

  bool dismissed_ = false;
  bool busy_ = false;
  PasswordMode mode_ = PasswordMode::SignIn;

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
