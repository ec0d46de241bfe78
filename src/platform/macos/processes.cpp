/*
 * Runs commands as child processes through posix_spawn and judges them by exit status. The entry
 * points share two helpers: argv_of builds the C argument array and wait_for reaps the child,
 * inline for run and run_output, on a detached thread for start_detached. posix_spawn does not
 * search PATH, so the first argument must be a path to the program.
 */
#include "platform/macos/processes.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace pellwyn::platform::macos {

namespace {

// The pointers borrow from `args`, which must stay alive and unchanged until the spawn; the
// closing null marks the end of the array.
std::vector<char*> argv_of(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

bool run(const std::vector<std::string>& args) {
  auto argv = argv_of(args);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  const int status = wait_for(pid);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<std::string> run_output(const std::vector<std::string>& args,
                                      std::chrono::seconds timeout) {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  auto argv = argv_of(args);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its own write end, or read would never report end of file once the
  // child has finished.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool timed_out = false;
  for (char buffer[4096];;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast truncates, so 0.4 ms left counts as 0 and ends the wait.
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // A timed-out or interrupted poll goes back to the deadline check above.
    if (poll(&p, 1, int(left.count())) <= 0) continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, std::size_t(n));
  }
  close(fds[0]);
  // The kill comes before the wait, which would otherwise block for as long as the child kept
  // running.
  if (timed_out) kill(pid, SIGKILL);
  const int status = wait_for(pid);
  if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

bool start_detached(const std::vector<std::string>& args) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A new session cuts the child off from this process's controlling terminal, so that terminal's
  // hangup or Ctrl+C does not reach it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  auto argv = argv_of(args);
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ) == 0;
  posix_spawnattr_destroy(&attributes);
  // Reaped in the background, so that a program that launches the game again and again leaves
  // no zombies behind; the relaunch outlives this process, which quits right after starting it.
  if (started) std::thread([pid] { wait_for(pid); }).detach();
  return started;
}

}  // namespace pellwyn::platform::macos
