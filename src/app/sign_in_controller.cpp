/*
 * Runs password and browser sign-ins on a worker and brings the outcome back to the UI thread
 * through a queued call. Each run carries a number, and finish() drops a report whose number is no
 * longer current, so cancelling works even after the report was queued. The check of a stored
 * token is a separate call with its own callbacks. Waiting is always stop() first, then join().
 */
#include "app/sign_in_controller.h"

#include <QDesktopServices>
#include <QJsonDocument>
#include <QMetaObject>
#include <QUrl>

#include "app/workers.h"
#include "core/logging.h"
#include "services/service_client.h"
#include "services/sign_in.h"

namespace pellwyn::app {

namespace {

QVariantMap to_variant_map(const Json& j) {
  if (!j.is_object()) return {};
  return QJsonDocument::fromJson(QByteArray::fromStdString(j.dump())).toVariant().toMap();
}

}  // namespace

// Trailing slashes go so that appending "/login" later gives a single one.
SignInController::SignInController(std::string base_url, QObject* parent)
    : QObject(parent), base_url_(std::move(base_url)) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

SignInController::~SignInController() {
  // The threads capture this, so they are ended before any member goes away. The window is
  // disconnected before dismiss() so that nothing it emits reaches on_window_cancelled() from
  // here.
  stop();
  join();
  if (window_) {
    disconnect(window_, nullptr, this, nullptr);
    window_->dismiss();
    delete window_;  // a deleteLater() may not run once the event loop is gone
  }
}

void SignInController::show() {
  close_window();
  window_ = new ui::LoginWindow;
  connect(window_, &ui::LoginWindow::password_submitted, this,
          &SignInController::sign_in_with_password);
  connect(window_, &ui::LoginWindow::browser_sign_in_requested, this,
          &SignInController::sign_in_with_browser);
  connect(window_, &ui::LoginWindow::forgot_password_requested, this,
          &SignInController::open_forgot_password);
  connect(window_, &ui::LoginWindow::cancelled, this, &SignInController::on_window_cancelled);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void SignInController::close_window() {
  if (!window_) return;
  disconnect(window_, nullptr, this, nullptr);
  window_->dismiss();
  // deleteLater() because this may run from one of the window's own signals. Clearing window_ at
  // once lets show() put a new one in its place.
  window_->deleteLater();
  window_ = nullptr;
}

void SignInController::check_stored(const std::string& token) {
  if (window_) window_->begin_restore();
  auto client = std::make_shared<BillingClient>(base_url_, token);
  check_ = std::make_unique<SessionCheck>(
      this, client, [this](const Json& account) { emit restored(account); },
      [this](bool rejected) {
        // The window may have been closed since the check began, so it is tested again here.
        if (window_) window_->end_restore();
        emit restore_failed(rejected);
      },
      DESKTOP_JOIN_SECONDS);
}

bool SignInController::checking() const { return check_ && check_->pending(); }
bool SignInController::working() const { return worker_ && worker_->running(); }

void SignInController::cancel_sign_in() {
  // Makes any report already waiting in the event queue outdated; the cancel flag alone could not
  // call that back.
  ++runs_;
  if (browser_) browser_->cancel();
  if (worker_) worker_->stop();
}

void SignInController::stop() {
  cancel_sign_in();
  if (check_) check_->stop();
}

void SignInController::join() {
  if (worker_) worker_->join();
  if (check_) check_->join();
}

void SignInController::sign_in_with_password(PasswordMode mode, const QString& email,
                                             const QString& password) {
  cancel_sign_in();
  // The lambda owns copies of the address and the credentials, so the worker never reads the
  // controller's members or the window's strings.
  run(QStringLiteral("sign-in"), [base = base_url_, mode, email = email.toStdString(),
                                  password = password.toStdString()](const CancelFlag& cancel) {
    return password_sign_in(base, mode, email, password, cancel);
  });
}

void SignInController::sign_in_with_browser() {
  cancel_sign_in();
  LoopbackAuthServer::UrlOpener opener;
  if (open_url_)
    opener = [open = open_url_](const std::string& url) {
      return open(QString::fromStdString(url));
    };
  // Shared between browser_, through which cancel_sign_in() reaches it, and the worker's lambda,
  // which keeps it alive until run() returns even if browser_ is replaced.
  auto browser = std::make_shared<BrowserSignIn>(base_url_, std::move(opener));
  browser_ = browser;
  run(QStringLiteral("browser-sign-in"),
      [browser](const CancelFlag& cancel) { return browser->run(cancel); });
}

void SignInController::open_forgot_password() {
  const QString url = QString::fromStdString(base_url_) + QStringLiteral("/login");
  if (open_url_)
    open_url_(url);
  else
    QDesktopServices::openUrl(QUrl(url));
}

void SignInController::run(QString name, std::function<Json(const CancelFlag&)> call) {
  // From runs_ = 0, a first sign-in moves it to 1 in cancel_sign_in() and to 2 here. If stop()
  // then makes it 3, finish() with run 2 does nothing.
  const int run = ++runs_;
  worker_.reset();  // joins a cancelled one
  worker_ = std::make_unique<Worker>(std::move(name), DESKTOP_JOIN_SECONDS);
  const CancelFlag cancel = worker_->cancel_flag();
  // This body runs on the worker thread: it works on locals only and hands the result over by
  // value.
  worker_->start([this, run, cancel, call = std::move(call)] {
    Json answer;
    QString failure;
    long status = 0;
    try {
      answer = call(cancel);
    } catch (const net::CancelledError&) {
      // A cancelled run reports nothing; whoever cancelled it already knows.
      return;
    } catch (const ServiceError& e) {
      failure = QString::fromUtf8(e.what());
      status = e.status();
    } catch (const std::exception& e) {
      failure = QString::fromUtf8(e.what());
    }
    if (cancel->load()) return;
    // With this as the context object, Qt runs finish() on the controller's thread and discards
    // the call if the controller is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, run, answer, failure, status] { finish(run, answer, failure, status); },
        Qt::QueuedConnection);
  });
}

void SignInController::finish(int run, const Json& answer, const QString& failure, long status) {
  if (run != runs_) return;  // cancelled, or overtaken by a newer sign-in
  browser_.reset();
  // An answer that is not an object counts as a failure too. That covers an exception with an
  // empty message, which leaves answer null.
  if (!failure.isEmpty() || !answer.is_object()) {
    if (window_) window_->show_failure(failure, status);
    return;
  }
  const QString token = QString::fromStdString(answer.value("token", std::string()));
  const QVariantMap account = to_variant_map(answer.value("user", Json()));
  if (window_) window_->dismiss();
  emit signed_in(token, account);
}

void SignInController::on_window_cancelled() {
  // A sign-in that lands after the user gave up must not reopen anything.
  stop();
  join();
  emit cancelled();
}

}  // namespace pellwyn::app
