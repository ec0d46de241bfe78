/*
 * Launches the service binary with its standard output on a pipe that the test reads. run_command
 * is for runs that end by themselves and collects their whole output. ChildService keeps one
 * process running: its constructor returns once the port is known or the wait is over, after which
 * the test sends signals and collects the exit code. An exit code, once collected, is kept in
 * status_, which also tells the destructor that there is no process left to kill.
 */
#pragma once
// The real pellwyn-service as a child process: started with arguments, its port read from the
// line it prints, stopped by a signal of the test's choosing.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pellwyn::server::testing {

// Runs `args` to completion; its exit status and standard output.
inline std::pair<int, std::string> run_command(const std::vector<std::string>& args) {
  int out[2];
  if (::pipe(out) != 0) return {-1, {}};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(PELLWYN_SERVICE_BIN));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, PELLWYN_SERVICE_BIN, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  // Reads to the end before waiting. A child that filled the pipe would block in its write and
  // never exit if the parent waited first.
  while (rc == 0 && (n = ::read(out[0], buf, sizeof buf)) > 0)
    text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  if (rc != 0 || ::waitpid(pid, &status, 0) != pid) return {-1, text};
  // Death by signal 9 gives 128 + 9 = 137, as a shell reports it.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), text};
}

class ChildService {
 public:
  // port() stays 0 if the launch fails or no port is read within the time limit.
  explicit ChildService(std::vector<std::string> args) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Port 0 lets the system pick a free one. This must come before argv is built, since inserting
    // moves the strings that argv points to.
    args.insert(args.begin(), {"--listen", "127.0.0.1:0", "--quiet", "--offline"});
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(PELLWYN_SERVICE_BIN));
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, PELLWYN_SERVICE_BIN, &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
    read_port();
  }
  ~ChildService() {
    // With status_ set the process has been reaped, and its number may already belong to another
    // one.
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  ChildService(const ChildService&) = delete;
  ChildService& operator=(const ChildService&) = delete;

  int port() const { return port_; }
  void signal(int sig) { ::kill(pid_, sig); }
  // The exit code once the process ends within `timeout` (a killing signal as 128 + signal).
  std::optional<int> wait_exit(std::chrono::seconds timeout = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    // A child can be reaped only once, so later calls return the stored code. On a time-out the
    // result is empty and the process runs on.
    while (!status_ && std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_)
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
  }

 private:
  void read_port() {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{out_, POLLIN, 0};
      // Waits in slices of 200 ms so that the deadline is checked even when nothing is printed.
      if (::poll(&p, 1, 200) <= 0) continue;
      char c;
      // Reads byte by byte to stop right after the newline. The end of the output, as when the
      // child dies, stops the loop too.
      if (::read(out_, &c, 1) != 1) break;
      line.push_back(c);
    }
    const std::size_t colon = line.rfind(':');
    if (line.rfind("listening on ", 0) == 0 && colon != std::string::npos)
      port_ = std::atoi(line.c_str() + colon + 1);
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::optional<int> status_;
};

}  // namespace pellwyn::server::testing
