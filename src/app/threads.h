#pragma once
// How the shell ends its worker threads.
#include <QThread>

namespace pellwyn::app {

// Asks the thread's event loop to quit and waits up to `seconds` for the thread to finish; a
// thread that does not finish in time is terminated, with up to two more seconds to go. A
// QThread destroyed while it runs aborts the whole process, so forced termination is the last
// resort and still better than that. Nothing happens for a null thread.
void join_thread(QThread* thread, int seconds = 20);

}  // namespace pellwyn::app
