/*
 * Drives the sign-in window through its real fields, buttons and key events, then reads the
 * outcome from the message text, the busy flag and the number of signals sent. A spy has to be
 * created before the input it watches, because QSignalSpy records only what is emitted after its
 * construction. One test uses no window and checks how a failure text and a status turn into the
 * sentence shown.
 */
#include "ui/login_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "artifacts.h"
#include "ui_test_app.h"

using namespace pellwyn;
using namespace pellwyn::ui;

namespace {

void fill(LoginWindow& w, const QString& email, const QString& password) {
  w.email_field()->setText(email);
  w.password_field()->setText(password);
}

}  // namespace

TEST(FriendlyMessage, MapsByStatusThenByText) {
  struct Case {
    const char* failure;
    long status;
    const char* shown;
  } cases[] = {
      {"This account does not have a password", 400,
       "This account signs in with Google. Use Sign in with Google."},
      {"HTTP 409", 409, "An account with that email already exists. Sign in instead."},
      {"Conflict", 409, "An account with that email already exists. Sign in instead."},
      {"HTTP 401", 401, "Email or password is incorrect."},
      {"nope", 401, "Email or password is incorrect."},
      {"Invalid_Credentials", 0, "Email or password is incorrect."},
      {"User already exists", 0, "An account with that email already exists. Sign in instead."},
      // Digits in the text are not a status.
      {"Request 4091 failed", 500, "Request 4091 failed"},
      {"HTTP 401", 0, "HTTP 401"},
      {"Operation timed out after 20000 ms", 0, "Google sign-in timed out. Try again."},
      {"something odd", 0, "something odd"},
  };
  // The failure text is streamed so that a mismatch names its case, and EXPECT lets the remaining
  // cases run.
  for (const auto& c : cases)
    EXPECT_EQ(friendly_message(c.failure, c.status), c.shown) << c.failure;
  // No status is passed here, so the default argument is used, and just the start of the sentence
  // is pinned.
  EXPECT_TRUE(friendly_message("Failed to connect to host").startsWith("Could not reach "));
}

TEST(LoginWindow, InvalidInputAsksForNoSignIn) {
  LoginWindow w;
  QSignalSpy asked(&w, &LoginWindow::password_submitted);
  // One rule is broken at a time: first the address lacks an @ while the password is long enough,
  // then the address is fine and "seven77" has 7 characters, one short of 8.
  fill(w, "no-at-sign", "long enough password");
  w.submit_button()->click();
  EXPECT_EQ(w.message(), "Enter a valid email address.");
  fill(w, "ann@example.com", "seven77");
  w.submit_button()->click();
  EXPECT_EQ(w.message(), "Password must be at least 8 characters.");
  EXPECT_FALSE(w.busy());
  EXPECT_EQ(asked.count(), 0);
  save_artifact(&w, "login_error");
}

// The keyboard walks the form as it reads: e-mail, password, Sign in, then the links; Return
// in the e-mail field moves on to the password without sending anything.
TEST(LoginWindow, TabAndReturnWalkTheFormInReadingOrder) {
  LoginWindow w;
  QSignalSpy asked(&w, &LoginWindow::password_submitted);
  w.show();
  w.activateWindow();
  w.email_field()->setFocus();
  // Focus needs an active window, and activation arrives through the event loop. Without focus the
  // key checks below would mean nothing, so the test stops here if it does not come in 5 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.email_field()->hasFocus(); }, 5000));
  w.email_field()->setText("ann@example.com");
  QTest::keyClick(w.email_field(), Qt::Key_Return);
  EXPECT_TRUE(w.password_field()->hasFocus());
  EXPECT_FALSE(w.busy());
  const std::vector<QWidget*> order = {w.email_field(), w.password_field(), w.submit_button(),
                                       w.google_button(), w.forgot_link()};
  // Each widget is focused explicitly before Tab, so one wrong step does not shift the next. Five
  // widgets give four steps.
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    order[i]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(order[i], Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), order[i + 1]) << "after step " << i;
  }
  EXPECT_EQ(asked.count(), 0);
}

TEST(LoginWindow, DismissAfterRestoreDoesNotCancel) {
  LoginWindow w;
  w.show();
  QSignalSpy cancelled(&w, &LoginWindow::cancelled);
  w.begin_restore();
  EXPECT_EQ(w.message(), "Checking your session…");
  EXPECT_FALSE(w.submit_button()->isEnabled());
  save_artifact(&w, "login_restoring");
  w.end_restore();
  EXPECT_EQ(w.message(), "");
  EXPECT_TRUE(w.submit_button()->isEnabled());
  save_artifact(&w, "login");
  save_artifact(&w, "login", 2);
  // The restore is started again so that dismiss() arrives while one is under way.
  w.begin_restore();
  w.dismiss();
  EXPECT_EQ(cancelled.count(), 0);
  EXPECT_FALSE(w.isVisible());
}
