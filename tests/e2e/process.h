#pragma once
// A child process of the end-to-end world: started with extra environment, its standard input
// and output on pipes when asked (for programs that take commands or print what they set up),
// its standard error kept, and killed by the kernel should this process die first, so no run
// leaves anything behind whatever ends it. POSIX only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace pellwyn::e2e {

struct Pipes {
  bool in = false;   // a pipe to its standard input (else /dev/null)
  bool out = false;  // its standard output on a pipe (else /dev/null)
  bool err = true;   // its standard error on a pipe (else /dev/null)
};

class Process {
 public:
  using Clock = std::chrono::steady_clock;

  Process(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          Pipes pipes = {}) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const auto eq = entry.find('=');
      if (eq != std::string_view::npos)
        merged[std::string(entry.substr(0, eq))] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : env) {
      if (v.empty())
        merged.erase(k);
      else
        merged[k] = v;
    }
    std::vector<std::string> env_text;
    for (const auto& [k, v] : merged) env_text.push_back(k + "=" + v);
    std::vector<std::string> argv_text = args;
    std::vector<char*> envp, argv;
    for (auto& s : env_text) envp.push_back(s.data());
    for (auto& s : argv_text) argv.push_back(s.data());
    envp.push_back(nullptr);
    argv.push_back(nullptr);

    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if ((pipes.in && ::pipe2(in, O_CLOEXEC) != 0) || (pipes.out && ::pipe2(out, O_CLOEXEC) != 0) ||
        (pipes.err && ::pipe2(err, O_CLOEXEC) != 0))
      return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);  // the parent died before the line above
      ::setpgid(0, 0);                          // its own group, so that its helpers go with it
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(pipes.in ? in[0] : null, STDIN_FILENO);
      ::dup2(pipes.out ? out[1] : null, STDOUT_FILENO);
      ::dup2(pipes.err ? err[1] : null, STDERR_FILENO);
      ::execvpe(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (pipes.in) ::close(in[0]), in_fd_ = in[1];
    if (pipes.out) ::close(out[1]);
    if (pipes.err) ::close(err[1]);
    reader_ = std::thread(
        [this, o = pipes.out ? out[0] : -1, e = pipes.err ? err[0] : -1] { read_all(o, e); });
  }

  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    if (in_fd_ >= 0) ::close(in_fd_);
    stop(SIGTERM, std::chrono::seconds(3));
    if (running()) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    // Whatever it started in its own group goes too, closing the pipes it may have handed on.
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
    if (reader_.joinable()) reader_.join();
  }

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  std::string out() const {
    std::lock_guard lock(mutex_);
    return out_;
  }
  std::string err() const {
    std::lock_guard lock(mutex_);
    return err_;
  }
  std::optional<int> exit_status() const { return status_; }

  bool running() {
    reap();
    return pid_ > 0 && !exited_;
  }

  // Writes one line to its standard input.
  bool send(const std::string& line) {
    if (in_fd_ < 0) return false;
    const std::string text = line + "\n";
    return ::write(in_fd_, text.data(), text.size()) == ssize_t(text.size());
  }

  // Ends its standard input (a program reading to the end goes on).
  void close_input() {
    if (in_fd_ >= 0) ::close(in_fd_);
    in_fd_ = -1;
  }

  // Waits until `needle` appears in its output after byte `from`; the offset just past it, or
  // nullopt when the limit passed first.
  std::optional<std::size_t> wait_out(std::string_view needle, std::chrono::milliseconds limit,
                                      std::size_t from = 0) {
    return wait_in(out_, needle, limit, from);
  }
  std::optional<std::size_t> wait_err(std::string_view needle, std::chrono::milliseconds limit,
                                      std::size_t from = 0) {
    return wait_in(err_, needle, limit, from);
  }

  // Sends `sig` (none when 0) and waits for the exit: the exit status, or nullopt when it did not
  // end normally within the limit.
  std::optional<int> stop(int sig, std::chrono::milliseconds limit) {
    if (!running()) return status_;
    if (sig) ::kill(pid_, sig);
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (!running()) return status_;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
  }

 private:
  void reap() {
    if (pid_ <= 0 || exited_) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
    }
  }

  // Keeps reading the child's output, so that a full pipe never holds it up.
  void read_all(int out_fd, int err_fd) {
    std::vector<pollfd> fds;
    if (out_fd >= 0) fds.push_back({out_fd, POLLIN, 0});
    if (err_fd >= 0) fds.push_back({err_fd, POLLIN, 0});
    while (!fds.empty()) {
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      for (auto it = fds.begin(); it != fds.end();) {
        if (!it->revents) {
          ++it;
          continue;
        }
        char buffer[8192];
        const ssize_t n = ::read(it->fd, buffer, sizeof buffer);
        if (n <= 0) {
          ::close(it->fd);
          it = fds.erase(it);
          continue;
        }
        {
          std::lock_guard lock(mutex_);
          (it->fd == out_fd ? out_ : err_).append(buffer, std::size_t(n));
        }
        grew_.notify_all();
        ++it;
      }
    }
  }

  std::optional<std::size_t> wait_in(const std::string& text, std::string_view needle,
                                     std::chrono::milliseconds limit, std::size_t from) {
    std::unique_lock lock(mutex_);
    std::size_t at = std::string::npos;
    grew_.wait_for(lock, limit,
                   [&] { return (at = text.find(needle, from)) != std::string::npos; });
    if (at == std::string::npos) return std::nullopt;
    return at + needle.size();
  }

  pid_t pid_ = -1;
  int in_fd_ = -1;
  bool exited_ = false;
  std::optional<int> status_;
  mutable std::mutex mutex_;
  std::condition_variable grew_;
  std::string out_, err_;
  std::thread reader_;
};

}  // namespace pellwyn::e2e
