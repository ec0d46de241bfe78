#include "ui/login_window.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <atomic>
#include <thread>

#include "artifacts.h"
#include "services/auth_flow.h"
#include "support/log_capture.h"
#include "ui_test_app.h"

using namespace pellwyn;
using namespace pellwyn::ui;

namespace {

// Plays the service: sign-in answers and the account, counting requests.
class FakeService {
 public:
  FakeService() {
    server_.Post("/api/auth/login", [this](const httplib::Request& req, httplib::Response& res) {
      ++requests;
      if (req.body.find("wrong-password") != std::string::npos) {
        res.status = 401;
        res.set_content(R"({"error": "nope"})", "application/json");
        return;
      }
      res.set_content(R"({"token": "tok-1", "user": {"email": "ann@example.com"}})",
                      "application/json");
    });
    server_.Post("/api/auth/register", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      // Only the status says what went wrong.
      res.status = 409;
      res.set_content(R"({"message": "Conflict"})", "application/json");
    });
    server_.Get("/api/me", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.set_content(R"({"email": "g@example.com"})", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The socket listens from bind on, so requests queue until the accept loop runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeService() {
    server_.stop();
    thread_.join();
  }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }
  std::atomic<int> requests{0};

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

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
  for (const auto& c : cases)
    EXPECT_EQ(friendly_message(c.failure, c.status), c.shown) << c.failure;
  EXPECT_TRUE(friendly_message("Failed to connect to host").startsWith("Could not reach "));
}

TEST(LoginWindow, InvalidInputNeverReachesTheNetwork) {
  FakeService service;
  LoginWindow w(service.base());
  fill(w, "no-at-sign", "long enough password");
  w.submit_button()->click();
  EXPECT_EQ(w.message(), "Enter a valid email address.");
  fill(w, "ann@example.com", "seven77");
  w.submit_button()->click();
  EXPECT_EQ(w.message(), "Password must be at least 8 characters.");
  EXPECT_FALSE(w.worker_running());
  QTest::qWait(50);
  EXPECT_EQ(service.requests, 0);
  save_artifact(&w, "login_error");
}

// The keyboard walks the form as it reads: e-mail, password, Sign in, then the links; Return
// in the e-mail field moves on to the password without sending anything.
TEST(LoginWindow, TabAndReturnWalkTheFormInReadingOrder) {
  FakeService service;
  LoginWindow w(service.base());
  w.show();
  w.activateWindow();
  w.email_field()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return w.email_field()->hasFocus(); }, 5000));
  w.email_field()->setText("ann@example.com");
  QTest::keyClick(w.email_field(), Qt::Key_Return);
  EXPECT_TRUE(w.password_field()->hasFocus());
  EXPECT_FALSE(w.busy());
  const std::vector<QWidget*> order = {w.email_field(), w.password_field(), w.submit_button(),
                                       w.google_button(), w.forgot_link()};
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    order[i]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(order[i], Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), order[i + 1]) << "after step " << i;
  }
  QTest::qWait(50);
  EXPECT_EQ(service.requests, 0);
}

TEST(LoginWindow, PasswordSignInSucceedsAndCloses) {
  FakeService service;
  LoginWindow w(service.base());
  w.show();
  QSignalSpy signed_in(&w, &LoginWindow::signed_in);
  QSignalSpy cancelled(&w, &LoginWindow::cancelled);
  fill(w, "  ann@example.com ", "correct horse");
  QTest::keyClick(w.password_field(), Qt::Key_Return);
  EXPECT_TRUE(w.busy());
  EXPECT_EQ(w.message(), "Signing in…");
  EXPECT_FALSE(w.email_field()->isEnabled());
  EXPECT_TRUE(w.forgot_link()->isEnabled());
  save_artifact(&w, "login_busy");
  // A second sign-in while one runs does nothing.
  w.google_button()->setEnabled(true);
  w.google_button()->click();
  ASSERT_TRUE(signed_in.wait(5000));
  EXPECT_EQ(signed_in[0][0].toString(), "tok-1");
  EXPECT_EQ(signed_in[0][1].toMap()["email"].toString(), "ann@example.com");
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(cancelled.count(), 0);
  EXPECT_EQ(service.requests, 1);
}

TEST(LoginWindow, FailuresShowFriendlyMessagesAndReenableTheForm) {
  FakeService service;
  LoginWindow w(service.base());
  fill(w, "ann@example.com", "wrong-password");
  w.submit_button()->click();
  LogCapture log;
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!w.busy()); }, 5000));
  EXPECT_EQ(w.message(), "Email or password is incorrect.");
  // The refusal is logged by its status, without what the user typed.
  EXPECT_EQ(log.lines(), QStringList{"pellwyn.ui: sign-in refused by the service, status 401"});
  EXPECT_TRUE(w.submit_button()->isEnabled());

  w.mode_link()->click();
  EXPECT_EQ(w.mode(), PasswordMode::Register);
  EXPECT_EQ(w.message(), "");
  EXPECT_EQ(w.heading()->text(), "Create your account");
  EXPECT_EQ(w.submit_button()->text(), "Create account");
  EXPECT_EQ(w.note()->text(), "Already a member?");
  EXPECT_EQ(w.mode_link()->text(), "Sign in");
  EXPECT_TRUE(w.forgot_link()->isHidden());
  save_artifact(&w, "login_register");
  w.submit_button()->click();
  EXPECT_EQ(w.message(), "Creating your account…");
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!w.busy()); }, 5000));
  EXPECT_EQ(w.message(), "An account with that email already exists. Sign in instead.");

  w.mode_link()->click();
  EXPECT_EQ(w.heading()->text(), "Sign in to Pellwyn");
  EXPECT_FALSE(w.forgot_link()->isHidden());
}

TEST(LoginWindow, GoogleSignInThroughTheLoopbackListener) {
  FakeService service;
  LoginWindow w(service.base());
  std::atomic<bool> opened{false};
  QString redirect, state;
  w.set_url_opener([&](const QString& url) {
    redirect = QUrlQuery(QUrl(url)).queryItemValue("redirect_uri", QUrl::FullyDecoded);
    state = QUrlQuery(QUrl(url)).queryItemValue("state", QUrl::FullyDecoded);
    opened = true;
    return true;
  });
  QSignalSpy signed_in(&w, &LoginWindow::signed_in);
  w.google_button()->click();
  EXPECT_EQ(w.message(), "Finish signing in with Google in your browser…");
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(opened.load()); }, 5000));
  QUrl callback(redirect);
  httplib::Client browser("127.0.0.1", callback.port());
  const std::string token = std::string(account_token_prefix()) + "abc123";
  auto res = browser.Get("/callback?token=" + token + "&state=" + state.toStdString());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  ASSERT_TRUE(signed_in.wait(5000));
  EXPECT_EQ(signed_in[0][0].toString().toStdString(), token);
  EXPECT_EQ(signed_in[0][1].toMap()["email"].toString(), "g@example.com");
}

TEST(LoginWindow, ClosingDuringGoogleSignInCancelsAtOnce) {
  FakeService service;
  LoginWindow w(service.base());
  w.set_url_opener([](const QString&) { return true; });
  w.show();
  QSignalSpy cancelled(&w, &LoginWindow::cancelled);
  w.google_button()->click();
  QTest::qWait(100);
  QElapsedTimer clock;
  clock.start();
  w.close();
  EXPECT_LT(clock.elapsed(), 1500);
  EXPECT_EQ(cancelled.count(), 1);
  EXPECT_FALSE(w.worker_running());
  QTest::qWait(50);
  EXPECT_EQ(w.message(), "Finish signing in with Google in your browser…");  // no failure shown
}

TEST(LoginWindow, DismissAfterRestoreDoesNotCancel) {
  LoginWindow w("http://127.0.0.1:9");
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
  w.begin_restore();
  w.dismiss();
  EXPECT_EQ(cancelled.count(), 0);
  EXPECT_FALSE(w.isVisible());
}
