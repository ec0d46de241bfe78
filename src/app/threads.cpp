/*
 * Ends a QThread in steps: quit, a bounded wait, then terminate; the qint64 cast keeps the
 * milliseconds from overflowing int.
 */
#include "app/threads.h"

#include "core/logging.h"

namespace pellwyn::app {

void join_thread(QThread* thread, int seconds) {
  if (!thread) return;
  thread->quit();
  if (thread->wait(QDeadlineTimer(static_cast<qint64>(seconds) * 1000))) return;
  qCWarning(logging::app()) << "thread" << thread->objectName() << "did not finish within"
                            << seconds << "s; terminating it";
  thread->terminate();
  thread->wait(QDeadlineTimer(2000));
}

}  // namespace pellwyn::app
