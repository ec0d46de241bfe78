/*
 * Brings up a private X server and a window manager as child processes and ends them again. start
 * spawns the server, reads its display number from a pipe, then spawns the window manager and
 * polls the root window over short-lived connections until a manager has announced itself. A
 * process id of -1 means there is nothing to end, so the destructor also cleans up after a start
 * that gave up half way.
 */
#include "x_desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

namespace pellwyn::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Returns at once in the parent. A program that cannot be executed shows only later, when the
// child exits with 127.
pid_t spawn(const std::vector<std::string>& args, const std::string& display, int keep_fd = -1) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child dies with the test, whatever ends it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The pipe is close-on-exec. Clearing the flag in the child alone lets the write end survive
  // execvp, while the read end still closes there.
  if (keep_fd >= 0) fcntl(keep_fd, F_SETFD, 0);
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Both ways out reap the child, so no zombie stays behind. Setting pid to -1 makes a second call
// do nothing instead of signalling a number that may have been reused.
void end(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  int status = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid = -1;
}

// A true answer has also reaped the child, so its pid must not be signalled or waited for
// afterwards.
bool exited(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

// Polls `ready` every 10 ms until it holds or `limit` passes.
template <class F>
bool poll_until(F ready, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, so that a condition met during the final sleep still counts.
  return ready();
}

bool window_manager_ready(const std::string& display) {
  // xcb_connect returns an object even when it fails, so every path ends in xcb_disconnect.
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  bool ready = false;
  if (!xcb_connection_has_error(c)) {
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (atom) {
      xcb_get_property_reply_t* p = xcb_get_property_reply(
          c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
      // One window id is 4 bytes; a property that is not set has length 0.
      ready = p && xcb_get_property_value_length(p) == 4;
      std::free(p);
    }
    std::free(atom);
  }
  xcb_disconnect(c);
  return ready;
}

}  // namespace

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

std::unique_ptr<XDesktop> XDesktop::start(int width, int height, std::string* why) {
  for (const char* program : {"Xvfb", "openbox"}) {
    if (!on_path(program)) {
      *why = std::string(program) + " is not installed (scripts/deps installs it)";
      return nullptr;
    }
  }
  std::unique_ptr<XDesktop> desktop(new XDesktop);
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *why = "pipe failed";
    return nullptr;
  }
  // Xvfb picks a free display itself and writes its number to the pipe once it listens.
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  desktop->xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                          "-nolisten", "tcp", "-noreset", "+extension", "Composite"},
                         "", fds[1]);
  // With the parent's copy closed, the server holds the only write end. If it dies, read returns 0
  // and the loop ends before its deadline.
  close(fds[1]);
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline && number.find('\n') == std::string::npos) {
    if (poll(&pfd, 1, 100) <= 0) continue;
    char buffer[16];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, size_t(n));
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    *why = "Xvfb did not start";
    return nullptr;
  }
  // The text "7\n" becomes ":7".
  desktop->display_ = ":" + number.substr(0, number.find('\n'));
  if (!desktop->start_window_manager(why)) return nullptr;
  return desktop;
}

bool XDesktop::start_window_manager(std::string* why) {
  // openbox has been seen to miss a display that had only just answered: one more try.
  for (int attempt = 0; attempt < 2; ++attempt) {
    wm_ = spawn({"openbox", "--sm-disable"}, display_);
    bool gone = false;
    poll_until([&] { return (gone = exited(wm_)) || window_manager_ready(display_); },
               std::chrono::seconds(10));
    // exited has already reaped this child, so the call to end below must not see its pid.
    if (gone) wm_ = -1;
    if (!gone && window_manager_ready(display_)) return true;
    end(wm_);
  }
  *why = "openbox did not start on " + display_;
  return false;
}

XDesktop::~XDesktop() {
  // The window manager is a client of the server, so it is ended first.
  end(wm_);
  end(xvfb_);
}

}  // namespace pellwyn::testing
