#pragma once
// Threads: every method runs on the owner's thread (the UI thread); the body runs on a thread of
// its own.
//
// The one way the program owns a worker thread. A worker is started once, can be asked to stop
// at any time, and is joined before its owner goes; its body reports only through queued
// signals or calls posted back to the owner.
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>

#include "core/json.h"
#include "net/http_client.h"

namespace pellwyn {

// The overlay's threads get this long to end once asked; the desktop shell's a little less.
inline constexpr int JOIN_SECONDS = 20;
inline constexpr int DESKTOP_JOIN_SECONDS = 10;

// Raised by the owner when the worker should end; the worker's network requests read it too,
// so that a request held by a slow service ends without waiting out its time-out.
using CancelFlag = net::CancelFlag;

class Worker {
 public:
  explicit Worker(QString name, int join_seconds = JOIN_SECONDS);
  // Stops and joins.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs `body` on the thread, once. `on_stop` (called by stop() on the owner's thread) tells a
  // body that loops to end; the cancel flag is raised either way. `on_finished`, when given, runs
  // on `context`'s thread once the thread has ended; it is connected before the thread starts, so
  // a body that ends at once is not missed.
  void start(std::function<void()> body, std::function<void()> on_stop = {},
             QObject* context = nullptr, std::function<void()> on_finished = {});
  // Returns at once; the body ends at its next look at the flag.
  void stop();
  // Waits up to the join time. A body that will not end is left running and reported as an
  // error: killing a thread inside libcurl or the allocator leaves their locks held, and
  // destroying a QThread that runs aborts the process. False then.
  bool join();
  bool running() const { return thread_ && thread_->isRunning(); }
  bool started() const { return thread_ != nullptr; }
  CancelFlag cancel_flag() const { return cancel_; }
  // Null before start(). Wait for the end with `on_finished`, not by connecting to this thread's
  // `finished`: a connection made after start() can miss it.
  QThread* thread() const { return thread_.get(); }

 private:
  QString name_;
  int join_seconds_;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::function<void()> on_stop_;
  std::unique_ptr<QThread> thread_;
};

// What a failed service call reports.
struct CallFailure {
  QString message;
  // No answer came at all (no connection, name not found, time-out).
  bool unreachable = false;
  // The answer's HTTP status, 0 when there was none.
  long status = 0;
};

// One call to the product's service on a worker of its own. `on_done` or `on_failed` runs on
// the owner's thread, unless the call was abandoned or the owner is gone by then. A cancelled
// call reports nothing.
class ServiceCall {
 public:
  using Call = std::function<Json(const CancelFlag& cancel)>;
  using Done = std::function<void(const Json& answer)>;
  using Failed = std::function<void(const CallFailure& failure)>;

  ServiceCall(QObject* owner, QString name, Call call, Done on_done, Failed on_failed,
              int join_seconds = JOIN_SECONDS);
  // Abandons, cancels and joins.
  ~ServiceCall();
  ServiceCall(const ServiceCall&) = delete;
  ServiceCall& operator=(const ServiceCall&) = delete;

  // Nothing of this call reaches the owner any more, and its request is cancelled.
  void abandon();
  void stop() { worker_.stop(); }
  bool join() { return worker_.join(); }
  // Until its answer or failure has been handed over, it was abandoned, or it ended cancelled.
  bool pending() const {
    return !state_->settled && !(worker_.cancel_flag()->load() && !worker_.running());
  }
  bool running() const { return worker_.running(); }

 private:
  struct State {
    bool settled = false;  // owner's thread only
    Done on_done;
    Failed on_failed;
  };
  std::shared_ptr<State> state_;
  Worker worker_;
};

}  // namespace pellwyn
