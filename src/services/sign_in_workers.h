#pragma once
// The two ways of signing in, each on a thread of its own so that the window showing them stays
// responsive: e-mail and password (sign in or create an account), and the browser with a loopback
// listener for the token. They report through queued signals only.
#include <QString>
#include <QThread>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace pellwyn {

class BillingClient;
class LoopbackAuthServer;

// Signing in to an existing account, or creating one.
enum class PasswordMode { SignIn, Register };

using UrlOpener = std::function<bool(const QString& url)>;

// What every sign-in worker reports: the token and the account, or why it failed.
class SignInWorker : public QThread {
  Q_OBJECT

 public:
  using QThread::QThread;

 signals:
  void ok(const QString& token, const QVariantMap& account);
  // `status` is the service's when it refused the request, else 0.
  void failed(const QString& message, long status);
};

// Signs in (or registers) with e-mail and password on its own thread.
class PasswordWorker : public SignInWorker {
  Q_OBJECT

 public:
  PasswordWorker(std::shared_ptr<BillingClient> client, PasswordMode mode, QString email,
                 QString password);

 protected:
  void run() override;

 private:
  std::shared_ptr<BillingClient> client_;
  PasswordMode mode_;
  QString email_, password_;
};

// Browser sign-in: loopback listener, browser, wait for the token, then fetch the account.
class GoogleWorker : public SignInWorker {
  Q_OBJECT

 public:
  GoogleWorker(QString base_url, UrlOpener open_url, int wait_seconds = 300);
  // From the UI thread: marks the worker cancelled and releases the listener's wait at once.
  void cancel();

 protected:
  void run() override;

 private:
  QString base_url_;
  UrlOpener open_url_;
  int wait_seconds_;
  std::atomic<bool> cancelled_{false};
  std::mutex server_mutex_;
  LoopbackAuthServer* server_ = nullptr;  // alive only inside run()
};

}  // namespace pellwyn
