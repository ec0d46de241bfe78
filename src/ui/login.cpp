/*
 * Shows the account text beside a sign-out button and passes the button's click on as
 * logout_requested(). The panel does not sign out by itself: whoever receives the signal does that
 * and updates the text through set_account().
 */
#include "ui/login.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "ui/style_sheets.h"

namespace pellwyn::ui {

LoginPanel::LoginPanel(QWidget* parent) : QWidget(parent) {
  setStyleSheet(style_sheet(Sheet::AccountRow));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  status_ = new QLabel(QStringLiteral("Signed in"));
  status_->setObjectName("Subtitle");
  sign_out_ = new QPushButton(QStringLiteral("Sign out"));
  row->addWidget(status_, 1);
  row->addWidget(sign_out_);
  connect(sign_out_, &QPushButton::clicked, this, &LoginPanel::logout_requested);
}

void LoginPanel::set_account(const QString& email) {
  status_->setText(email);
  sign_out_->show();
}

QString LoginPanel::status() const { return status_->text(); }

}  // namespace pellwyn::ui
