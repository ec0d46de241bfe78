/*
 * Accepts and reads loopback TCP connections with poll and non-blocking sockets, so that one
 * thread can serve them in turn. The constructor leaves a bound, listening descriptor; wait()
 * takes a snapshot of the open connections, polls, reads, then accepts, and reports what happened
 * by id. The caller gathers the bytes per id and ends a connection with send_and_close() or
 * drop(). The descriptors and the id counter live in State, without a lock.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

#include "platform/loopback_socket.h"

namespace pellwyn::platform {

namespace {

// Close-on-exec keeps the descriptor from staying open in a program this process starts.
bool make_non_blocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
         fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

// Callers pass errno as an argument, so it is read before close() can change it. A negative fd
// means there is nothing to close.
[[noreturn]] void fail(int fd, int err) {
  if (fd >= 0) ::close(fd);
  throw std::runtime_error(std::strerror(err));
}

#ifdef MSG_NOSIGNAL
// Without this flag, writing to a peer that has gone could raise SIGPIPE, which ends the process
// by default.
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
#else
constexpr int SEND_FLAGS = 0;  // the socket carries SO_NOSIGPIPE instead
#endif

}  // namespace

struct LoopbackSocket::State {
  int listener = -1;
  int port = 0;
  Id next_id = 1;
  std::map<Id, int> open;  // ids grow, so the first is the oldest

  void close_id(Id id) {
    if (auto it = open.find(id); it != open.end()) {
      ::close(it->second);
      open.erase(it);
    }
  }
};

LoopbackSocket::LoopbackSocket() : state_(std::make_unique<State>()) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) fail(-1, errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail(fd, errno);
  if (::listen(fd, SOMAXCONN) != 0) fail(fd, errno);
  // The accept loop in wait() runs until accept() fails, so a blocking listener would hang there
  // once the queue is empty.
  if (!make_non_blocking(fd)) fail(fd, errno);
  // Binding to port 0 let the system choose; getsockname writes the chosen port over the 0 in
  // address.
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) fail(fd, errno);
  state_->listener = fd;
  state_->port = ntohs(address.sin_port);
}

LoopbackSocket::~LoopbackSocket() {
  for (const auto& [id, fd] : state_->open) ::close(fd);
  ::close(state_->listener);
}

int LoopbackSocket::port() const { return state_->port; }

std::size_t LoopbackSocket::connections() const { return state_->open.size(); }

std::vector<LoopbackSocket::Activity> LoopbackSocket::wait(std::chrono::milliseconds timeout,
                                                           std::size_t max_connections,
                                                           std::size_t max_read) {
  State& s = *state_;
  std::vector<pollfd> fds;
  std::vector<Id> ids;
  fds.reserve(s.open.size() + 1);
  ids.reserve(s.open.size());
  fds.push_back({s.listener, POLLIN, 0});
  for (const auto& [id, fd] : s.open) {
    fds.push_back({fd, POLLIN, 0});
    ids.push_back(id);
  }
  std::vector<Activity> seen;
  const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(timeout.count()));
  if (ready <= 0) return seen;

  std::string buffer(max_read, '\0');
  // Reads come before accepts because close() frees a descriptor number that accept() may hand out
  // again; a leftover pollfd entry would then point at another connection.
  for (std::size_t i = 1; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    const Id id = ids[i - 1];
    const ssize_t n = ::recv(fds[i].fd, buffer.data(), buffer.size(), 0);
    if (n > 0) {
      seen.push_back({id, buffer.substr(0, static_cast<std::size_t>(n)), false});
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      s.close_id(id);
      seen.push_back({id, {}, true});
    }
  }

  if (fds[0].revents & POLLIN) {
    for (;;) {
      const int fd = ::accept(s.listener, nullptr, nullptr);
      if (fd < 0) break;  // EAGAIN: no more waiting; anything else: try again next time
      if (!make_non_blocking(fd)) {
        ::close(fd);
        continue;
      }
#ifdef SO_NOSIGPIPE
      const int on = 1;
      ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
      // With a limit of 2, ids 1 and 2 open and three clients pending, 3 replaces 1, 4 replaces 2
      // and 5 replaces 3, so one call can report an id as new and then as closed. A limit of 0
      // means no limit.
      while (max_connections > 0 && s.open.size() >= max_connections) {
        const Id oldest = s.open.begin()->first;
        s.close_id(oldest);
        seen.push_back({oldest, {}, true});
      }
      const Id id = s.next_id++;
      s.open.emplace(id, fd);
      seen.push_back({id, {}, false});
    }
  }
  return seen;
}

void LoopbackSocket::send_and_close(Id id, std::string_view bytes) {
  const auto it = state_->open.find(id);
  if (it == state_->open.end()) return;
  while (!bytes.empty()) {
    const ssize_t n = ::send(it->second, bytes.data(), bytes.size(), SEND_FLAGS);
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::shutdown(it->second, SHUT_WR);
  state_->close_id(id);
}

void LoopbackSocket::drop(Id id) { state_->close_id(id); }

}  // namespace pellwyn::platform
