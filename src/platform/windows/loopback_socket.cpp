// Windows: the same listener over Winsock, with WSAPoll in place of poll().
#include "platform/loopback_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace pellwyn::platform {

namespace {

// FormatMessageA allocates the text itself, so it is copied and then released with LocalFree. A
// code the system has no text for, say 12345, gives "socket error 12345". Trailing line breaks,
// spaces and full stops are cut so that the message can stand inside a longer sentence.
std::string error_text(int code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n && text ? std::string(text, n) : "socket error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

// The error code is read before closesocket, which may overwrite it. The socket is closed here
// because the constructor hands it to the state only at its end, and a constructor that throws
// does not get its destructor run.
[[noreturn]] void fail(SOCKET s) {
  const int code = WSAGetLastError();
  if (s != INVALID_SOCKET) closesocket(s);
  throw std::runtime_error(error_text(code));
}

void start_winsock() {
  static std::once_flag once;
  // If the start throws, the flag stays unset, so the next socket constructed tries again.
  std::call_once(once, [] {
    WSADATA data;
    const int code = WSAStartup(MAKEWORD(2, 2), &data);
    if (code != 0) throw std::runtime_error(error_text(code));
  });
}

bool make_non_blocking(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

}  // namespace

// An id is not used twice, so a late call with the id of a closed connection finds nothing instead
// of hitting a newer one.
struct LoopbackSocket::State {
  SOCKET listener = INVALID_SOCKET;
  int port = 0;
  Id next_id = 1;
  std::map<Id, SOCKET> open;  // ids grow, so the first is the oldest

  void close_id(Id id) {
    if (auto it = open.find(id); it != open.end()) {
      closesocket(it->second);
      open.erase(it);
    }
  }
};

LoopbackSocket::LoopbackSocket() : state_(std::make_unique<State>()) {
  start_winsock();
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) fail(s);
  // Nobody else may take over this port while it is ours.
  BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
  address.sin_port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail(s);
  if (listen(s, SOMAXCONN) != 0) fail(s);
  // The accept loop in wait runs until accept fails, so a blocking listener would hang there once
  // the queue is empty.
  if (!make_non_blocking(s)) fail(s);
  int length = sizeof address;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) fail(s);
  state_->listener = s;
  state_->port = ntohs(address.sin_port);
}

LoopbackSocket::~LoopbackSocket() {
  for (const auto& [id, s] : state_->open) closesocket(s);
  closesocket(state_->listener);
}

int LoopbackSocket::port() const { return state_->port; }

std::size_t LoopbackSocket::connections() const { return state_->open.size(); }

std::vector<LoopbackSocket::Activity> LoopbackSocket::wait(std::chrono::milliseconds timeout,
                                                           std::size_t max_connections,
                                                           std::size_t max_read) {
  State& st = *state_;
  std::vector<WSAPOLLFD> fds;
  std::vector<Id> ids;
  // The listener takes slot 0, which shifts the connections by one: fds[i] belongs to ids[i - 1].
  fds.push_back({st.listener, POLLRDNORM, 0});
  for (const auto& [id, s] : st.open) {
    fds.push_back({s, POLLRDNORM, 0});
    ids.push_back(id);
  }
  std::vector<Activity> seen;
  const int ready =
      WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), static_cast<INT>(timeout.count()));
  // A timeout and a failed poll look the same to the caller: no activity.
  if (ready <= 0) return seen;

  std::string buffer(max_read, '\0');
  for (std::size_t i = 1; i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    const Id id = ids[i - 1];
    // One read per connection and call, of at most max_read bytes. What remains stays in the
    // socket and makes the next wait return at once.
    const int n = recv(fds[i].fd, buffer.data(), static_cast<int>(buffer.size()), 0);
    if (n > 0) {
      seen.push_back({id, buffer.substr(0, static_cast<std::size_t>(n)), false});
    } else if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK) {
      st.close_id(id);
      seen.push_back({id, {}, true});
    }
  }

  // New connections are taken after the reads, so data that already arrived on an old one is
  // reported before it can be pushed out below.
  if (fds[0].revents & POLLRDNORM) {
    for (;;) {
      const SOCKET s = accept(st.listener, nullptr, nullptr);
      if (s == INVALID_SOCKET) break;
      if (!make_non_blocking(s)) {
        closesocket(s);
        continue;
      }
      // Makes room by closing the oldest, where 0 means no limit. With a limit of 2 and ids 5 and
      // 6 open, a newcomer closes 5, reports it as ended, and becomes 7 if that id is next.
      while (max_connections > 0 && st.open.size() >= max_connections) {
        const Id oldest = st.open.begin()->first;
        st.close_id(oldest);
        seen.push_back({oldest, {}, true});
      }
      const Id id = st.next_id++;
      st.open.emplace(id, s);
      // Empty bytes without the end mark announce a new connection.
      seen.push_back({id, {}, false});
    }
  }
  return seen;
}

void LoopbackSocket::send_and_close(Id id, std::string_view bytes) {
  const auto it = state_->open.find(id);
  if (it == state_->open.end()) return;
  while (!bytes.empty()) {
    const int n = send(it->second, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n <= 0) break;
    // send may take just part of the bytes, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Ends the sending side first, so the peer sees the end of the stream after the bytes already
  // queued.
  shutdown(it->second, SD_SEND);
  // The caller gets no activity for this close, as wait reports just those it makes itself.
  state_->close_id(id);
}

void LoopbackSocket::drop(Id id) { state_->close_id(id); }

}  // namespace pellwyn::platform
