#pragma once
// Runs the real program as a child process with its standard error on a pipe, so that a test or a
// benchmark can wait for a line it logs, signal it, and collect its exit status. POSIX only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace pellwyn::test {

class ChildProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts `exe` with `args`; `env` entries replace or add to this process's environment.
  ChildProcess(const std::string& exe, const std::vector<std::string>& args,
               const std::map<std::string, std::string>& env) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const auto eq = entry.find('=');
      if (eq != std::string_view::npos)
        merged[std::string(entry.substr(0, eq))] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : env) merged[k] = v;
    std::vector<std::string> env_text, argv_text = {exe};
    for (const auto& [k, v] : merged) env_text.push_back(k + "=" + v);
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> envp, argv;
    for (auto& s : env_text) envp.push_back(s.data());
    for (auto& s : argv_text) argv.push_back(s.data());
    envp.push_back(nullptr);
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDERR_FILENO);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    err_fd_ = fds[0];
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  ~ChildProcess() {
    if (running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (err_fd_ >= 0) ::close(err_fd_);
  }

  pid_t pid() const { return pid_; }
  Clock::time_point started() const { return started_; }
  const std::string& error_output() const { return err_; }

  // Reads standard error until `needle` appears in it; the time it appeared, or nullopt when the
  // limit passed or the pipe closed first.
  std::optional<Clock::time_point> wait_for_text(std::string_view needle,
                                                 std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (err_.find(needle) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0 || err_fd_ < 0) return std::nullopt;
      pollfd p{err_fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(err_fd_, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(err_fd_);
        err_fd_ = -1;
        continue;
      }
      err_.append(buffer, static_cast<std::size_t>(n));
    }
    return Clock::now();
  }

  // Sends `sig` and waits for the exit: the exit status, or nullopt when the child did not end
  // normally within the limit.
  std::optional<int> stop(int sig, std::chrono::milliseconds limit) {
    if (!running()) return status_;
    ::kill(pid_, sig);
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      wait_for_text("\x01never", std::chrono::milliseconds(20));  // keeps the pipe drained
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
        return status_;
      }
    }
    return std::nullopt;
  }

 private:
  bool running() const { return pid_ > 0 && !exited_; }

  pid_t pid_ = -1;
  int err_fd_ = -1;
  bool exited_ = false;
  std::optional<int> status_;
  std::string err_;
  Clock::time_point started_;
};

}  // namespace pellwyn::test
