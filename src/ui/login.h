#pragma once
// The account row at the top of the settings sheet: who is signed in, and "Sign out".
#include <QWidget>

class QLabel;
class QPushButton;

namespace pellwyn::ui {

class LoginPanel : public QWidget {
  Q_OBJECT

 public:
  explicit LoginPanel(QWidget* parent = nullptr);

  // Shows the account's e-mail (or a word such as "offline") and the "Sign out" button.
  void set_account(const QString& email);
  QString status() const;

 signals:
  void logout_requested();

 private:
  QLabel* status_ = nullptr;
  QPushButton* sign_out_ = nullptr;
};

}  // namespace pellwyn::ui
