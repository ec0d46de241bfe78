/*
 * Runs a body on its own QThread and builds on that a service call whose outcome returns through
 * the owner's event loop. The call's answer or exception becomes a closure posted to the owner,
 * where a shared settled flag lets at most one through. Destruction stops before it joins, since
 * joining first would wait on a body not yet asked to end.
 */
#include "services/worker.h"

#include <exception>

#include "core/logging.h"
#include "net/http_client.h"
#include "services/service_client.h"

namespace pellwyn {

Worker::Worker(QString name, int join_seconds)
    : name_(std::move(name)), join_seconds_(join_seconds) {}

Worker::~Worker() {
  stop();
  join();
}

void Worker::start(std::function<void()> body, std::function<void()> on_stop, QObject* context,
                   std::function<void()> on_finished) {
  // A repeated start is ignored while the thread object is held, even once its body has ended.
  if (thread_) return;
  on_stop_ = std::move(on_stop);
  thread_.reset(QThread::create(std::move(body)));
  thread_->setObjectName(name_);
  if (context && on_finished)
    QObject::connect(thread_.get(), &QThread::finished, context, std::move(on_finished),
                     Qt::QueuedConnection);
  thread_->start();
}

void Worker::stop() {
  *cancel_ = true;
  if (on_stop_) on_stop_();
}

bool Worker::join() {
  if (!thread_) return true;
  // Widened before multiplying, so a large join time can't overflow int; 20 seconds gives 20000
  // ms.
  if (thread_->wait(QDeadlineTimer(static_cast<qint64>(join_seconds_) * 1000))) return true;
  qCCritical(logging::services()) << "thread" << name_ << "did not end within" << join_seconds_
                                  << "s; it is left running";
  (void)thread_.release();  // destroying it now would abort the whole process
  return false;
}

ServiceCall::ServiceCall(QObject* owner, QString name, Call call, Done on_done, Failed on_failed,
                         int join_seconds)
    : state_(std::make_shared<State>(State{false, std::move(on_done), std::move(on_failed)})),
      worker_(name, join_seconds) {
  const CancelFlag cancel = worker_.cancel_flag();
  // The posted report holds the state, not this object: the owner may drop the call from its
  // own callback.
  auto report = [owner, state = state_](std::function<void(State&)> deliver) {
    QMetaObject::invokeMethod(
        owner,
        [state, deliver = std::move(deliver)] {
          // Checked on delivery, not on posting, so a report already queued when abandon() runs is
          // dropped.
          if (state->settled) return;
          state->settled = true;
          deliver(*state);
        },
        Qt::QueuedConnection);
  };
  worker_.start([call = std::move(call), cancel, report, name] {
    CallFailure failure;
    try {
      Json answer = call(cancel);
      report([answer = std::move(answer)](State& s) {
        if (s.on_done) s.on_done(answer);
      });
      return;
    } catch (const net::CancelledError&) {
      return;  // the owner asked for it and wants nothing more
    } catch (const ServiceError& e) {
      failure = {QString::fromStdString(e.what()), false, e.status()};
    } catch (const net::HttpError& e) {
      // Status 0 counts as unreachable; a 503 would give unreachable false and status 503.
      failure = {QString::fromStdString(e.what()), e.status() == 0, e.status()};
    } catch (const std::exception& e) {
      failure = {QString::fromStdString(e.what()), false, 0};
    }
    // A failure that surfaces after a stop is neither logged nor reported.
    if (cancel->load()) return;
    qCWarning(logging::services()) << name << "failed:" << failure.message;
    report([failure](State& s) {
      if (s.on_failed) s.on_failed(failure);
    });
  });
}

// The join follows in worker_'s destructor, which runs before state_ is released.
ServiceCall::~ServiceCall() { abandon(); }

void ServiceCall::abandon() {
  state_->settled = true;
  worker_.stop();
}

}  // namespace pellwyn
