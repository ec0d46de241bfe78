// Signing in behind the login window against a loopback service: password sign-in and
// registration, the browser sign-in through the loopback listener, and closing the window while a
// sign-in runs.
#include "app/sign_in_controller.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <atomic>
#include <thread>

#include "services/auth_flow.h"
#include "support/log_capture.h"
#include "ui/artifacts.h"
#include "ui/ui_test_app.h"

using namespace pellwyn;
using namespace pellwyn::ui;
using pellwyn::app::SignInController;

namespace {

// An upper limit, not a delay: the waits return as soon as their condition holds, so a passing
// test doesn't spend the 20 seconds.
constexpr int WAIT_MS = 20000;

// Plays the service: sign-in answers and the account, counting requests.
class FakeService {
 public:
  FakeService() {
    // The routes are registered before the server's thread starts, so no request can meet a
    // missing one. The body is searched as plain text: one containing "wrong-password" gets 401,
    // while other bodies get tok-1 and the user in the same answer.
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
    // Answers without looking at the Authorization header. Its address differs from the one the
    // login route sends, so a test can tell which answer supplied the account.
    server_.Get("/api/me", [this](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.set_content(R"({"email": "g@example.com"})", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The socket listens from bind on, so requests queue until the accept loop runs.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~FakeService() {
    // Stopping makes listen_after_bind return, which lets the join finish. The tests declare the
    // service before the controller, so the controller is destroyed first, while the service still
    // answers.
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // Atomic because the handlers count on the server's threads while the test reads it on its own.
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

TEST(SignIn, PasswordSignInSucceedsAndCloses) {
  FakeService service;
  SignInController c(service.base());
  c.show();
  LoginWindow& w = *c.window();
  QSignalSpy signed_in(&c, &SignInController::signed_in);
  QSignalSpy cancelled(&c, &SignInController::cancelled);
  fill(w, "  ann@example.com ", "correct horse");
  QTest::keyClick(w.password_field(), Qt::Key_Return);
  EXPECT_TRUE(w.busy());
  EXPECT_EQ(w.message(), "Signing in…");
  EXPECT_FALSE(w.email_field()->isEnabled());
  EXPECT_TRUE(w.forgot_link()->isEnabled());
  save_artifact(&w, "login_busy");
  // A second sign-in while one runs does nothing.
  w.google_button()->setEnabled(true);
  // A disabled button ignores click(), so it is enabled by hand first to let the click through.
  w.google_button()->click();
  // The spy's wait runs the event loop and succeeds only on an emission that arrives during the
  // wait, so nothing before it may let the sign-in finish.
  ASSERT_TRUE(signed_in.wait(WAIT_MS));
  EXPECT_EQ(signed_in[0][0].toString(), "tok-1");
  EXPECT_EQ(signed_in[0][1].toMap()["email"].toString(), "ann@example.com");
  EXPECT_FALSE(w.isVisible());
  // The window has closed by now, and closing after a success must not count as cancelling.
  EXPECT_EQ(cancelled.count(), 0);
  // One request in total: the ignored click sent none, and the account came with the login answer,
  // without a call to /api/me.
  EXPECT_EQ(service.requests, 1);
}

TEST(SignIn, FailuresShowFriendlyMessagesAndReenableTheForm) {
  FakeService service;
  SignInController c(service.base());
  c.show();
  LoginWindow& w = *c.window();
  fill(w, "ann@example.com", "wrong-password");
  w.submit_button()->click();
  LogCapture log;
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!w.busy()); }, WAIT_MS));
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
  // isHidden asks about the link's own state, whereas isVisible would also depend on the window
  // being shown.
  EXPECT_TRUE(w.forgot_link()->isHidden());
  save_artifact(&w, "login_register");
  // The fields are not filled in again, and the register route answers 409 whatever the body
  // holds.
  w.submit_button()->click();
  EXPECT_EQ(w.message(), "Creating your account…");
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(!w.busy()); }, WAIT_MS));
  EXPECT_EQ(w.message(), "An account with that email already exists. Sign in instead.");

  w.mode_link()->click();
  EXPECT_EQ(w.heading()->text(), "Sign in to Pellwyn");
  EXPECT_FALSE(w.forgot_link()->isHidden());
}

TEST(SignIn, GoogleSignInThroughTheLoopbackListener) {
  FakeService service;
  SignInController c(service.base());
  c.show();
  LoginWindow& w = *c.window();
  std::atomic<bool> opened{false};
  QString redirect, state;
  c.set_url_opener([&](const QString& url) {
    redirect = QUrlQuery(QUrl(url)).queryItemValue("redirect_uri", QUrl::FullyDecoded);
    state = QUrlQuery(QUrl(url)).queryItemValue("state", QUrl::FullyDecoded);
    // Set last: the wait below reads this flag before it touches redirect and state, so both
    // strings are complete even if the opener runs on another thread.
    opened = true;
    return true;
  });
  QSignalSpy signed_in(&c, &SignInController::signed_in);
  w.google_button()->click();
  EXPECT_EQ(w.message(), "Finish signing in with Google in your browser…");
  ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(opened.load()); }, WAIT_MS));
  QUrl callback(redirect);
  httplib::Client browser("127.0.0.1", callback.port());
  const std::string token = std::string(account_token_prefix()) + "abc123";
  // Plays the browser coming back, on the port taken from the redirect address. Get blocks this
  // thread, so the listener has to answer without this event loop running. Token and state go in
  // unescaped and must therefore be URL-safe.
  auto res = browser.Get("/callback?token=" + token + "&state=" + state.toStdString());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  ASSERT_TRUE(signed_in.wait(WAIT_MS));
  EXPECT_EQ(signed_in[0][0].toString().toStdString(), token);
  EXPECT_EQ(signed_in[0][1].toMap()["email"].toString(), "g@example.com");
}

TEST(SignIn, ClosingDuringGoogleSignInCancelsAtOnce) {
  FakeService service;
  SignInController c(service.base());
  // Claims the browser opened, but nobody ever calls back, so the sign-in is still pending when
  // the window closes.
  c.set_url_opener([](const QString&) { return true; });
  c.show();
  LoginWindow& w = *c.window();
  QSignalSpy cancelled(&c, &SignInController::cancelled);
  w.google_button()->click();
  QTest::qWait(100);
  QElapsedTimer clock;
  clock.start();
  w.close();
  // No event loop runs in the test between close() and these checks, so the cancellation has to be
  // complete by the time close() returns.
  EXPECT_LT(clock.elapsed(), 1500);
  EXPECT_EQ(cancelled.count(), 1);
  EXPECT_FALSE(c.working());
  // Gives a late result from the abandoned sign-in the chance to be delivered before the message
  // is checked.
  QTest::qWait(50);
  EXPECT_EQ(w.message(), "Finish signing in with Google in your browser…");  // no failure shown
}
