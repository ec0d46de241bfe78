#include "services/credential_store.h"

#include <qt6keychain/keychain.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <functional>
#include <memory>

#include "core/logging.h"
#include "services/worker.h"

namespace pellwyn {

namespace {

// The one thread every QtKeychain job of the process runs on (see the header), alive from the
// first keychain call until the QCoreApplication goes away. Its worker runs an event loop for
// the jobs, and is joined with the bounded join of every other thread.
class KeychainThread {
 public:
  // Runs `fn` on the keychain thread and waits for it. False when there is no keychain thread
  // (no QCoreApplication, or it is already gone).
  static bool run(const std::function<void()>& fn) {
    std::lock_guard lock(mutex());
    State& s = state();
    if (!s.worker) {
      if (s.torn_down || !QCoreApplication::instance()) return false;
      s.worker = std::make_unique<Worker>(QStringLiteral("keychain"));
      // quit() also ends a loop that has not begun yet: the loop then returns at once.
      s.worker->start([] { QEventLoop().exec(); },
                      [worker = s.worker.get()] { worker->thread()->quit(); });
      s.context = std::make_unique<QObject>();
      s.context->moveToThread(s.worker->thread());
      qAddPostRoutine(&KeychainThread::tear_down);
    }
    // Held while the job runs: calls from several threads take turns, and tear_down waits
    // for the one in progress.
    return QMetaObject::invokeMethod(s.context.get(), fn, Qt::BlockingQueuedConnection);
  }

 private:
  struct State {
    std::unique_ptr<Worker> worker;
    std::unique_ptr<QObject> context;
    bool torn_down = false;
  };
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  // Never destroyed with the other statics: a process that ends without destroying its
  // QCoreApplication must not join a thread during static destruction.
  static State& state() {
    static State* s = new State;
    return *s;
  }
  static void tear_down() {
    std::lock_guard lock(mutex());
    State& s = state();
    s.torn_down = true;
    if (!s.worker) return;
    s.worker->stop();
    if (s.worker->join()) {
      s.context.reset();
    } else {
      (void)s.context.release();  // still in use by a job that will not end
    }
    s.worker.reset();
  }
};

CredentialStore::Status status_of(QKeychain::Error error) {
  switch (error) {
    case QKeychain::NoError:
      return CredentialStore::Status::Ok;
    case QKeychain::EntryNotFound:
      return CredentialStore::Status::NotFound;
    default:
      // No backend, access refused, the Secret Service missing (reported as OtherError): the
      // store cannot be used.
      return CredentialStore::Status::Unavailable;
  }
}

// Runs on the keychain thread: start the job and spin a local loop until it reports.
void run_job(QKeychain::Job& job) {
  job.setAutoDelete(false);
  QEventLoop loop;
  bool finished = false;
  QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
    finished = true;
    loop.quit();
  });
  job.start();
  if (!finished) loop.exec();
}

}  // namespace

CredentialStore::Result KeychainCredentialStore::read(const std::string& key) {
  Result result;
  KeychainThread::run([&] {
    QKeychain::ReadPasswordJob job(QString::fromStdString(service_));
    job.setKey(QString::fromStdString(key));
    run_job(job);
    result.status = status_of(job.error());
    if (result.status == Status::Ok) result.value = job.textData().toStdString();
  });
  return result;
}

CredentialStore::Status KeychainCredentialStore::write(const std::string& key,
                                                       const std::string& secret) {
  Status status = Status::Unavailable;
  KeychainThread::run([&] {
    QKeychain::WritePasswordJob job(QString::fromStdString(service_));
    job.setKey(QString::fromStdString(key));
    job.setTextData(QString::fromStdString(secret));
    run_job(job);
    status = status_of(job.error());
  });
  return status;
}

CredentialStore::Status KeychainCredentialStore::remove(const std::string& key) {
  Status status = Status::Unavailable;
  KeychainThread::run([&] {
    QKeychain::DeletePasswordJob job(QString::fromStdString(service_));
    job.setKey(QString::fromStdString(key));
    run_job(job);
    status = status_of(job.error());
  });
  return status;
}

}  // namespace pellwyn
