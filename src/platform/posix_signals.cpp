// Termination signals on Unix-like systems. A signal handler may do next to nothing safely, so it
// only writes a byte into a pipe; the event loop watches the pipe and quits the application.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/backend.h"

namespace pellwyn::platform {

namespace {

int wake_fds[2] = {-1, -1};

void on_signal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_fds[1], &byte, 1);
}

}  // namespace

void quit_on_termination_signals() {
  if (wake_fds[0] >= 0 || QCoreApplication::instance() == nullptr) return;
  if (::pipe(wake_fds) != 0) {
    wake_fds[0] = wake_fds[1] = -1;
    return;
  }
  for (int fd : wake_fds) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  auto* notifier =
      new QSocketNotifier(wake_fds[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char drain[16];
    while (::read(wake_fds[0], drain, sizeof drain) > 0) {
    }
    QCoreApplication::quit();
  });
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace pellwyn::platform
