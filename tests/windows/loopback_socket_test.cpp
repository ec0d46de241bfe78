// The sign-in listener's socket over Winsock: connections accepted without blocking, bytes read
// as they come, an answer sent and the connection closed, the oldest dropped past the cap.
// clang-format off
// Winsock's header must come before anything that may include windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include "platform/loopback_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace pellwyn::platform {
namespace {

using namespace std::chrono_literals;

class Client {
 public:
  explicit Client(int port) {
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    connected_ = connect(s_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    DWORD timeout_ms = 10000;
    setsockopt(s_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms),
               sizeof timeout_ms);
  }
  ~Client() { closesocket(s_); }
  bool connected() const { return connected_; }
  void send_text(const std::string& text) {
    send(s_, text.data(), static_cast<int>(text.size()), 0);
  }
  // Everything until the listener closes the connection.
  std::string read_all() {
    std::string out;
    char buffer[512];
    for (int n; (n = recv(s_, buffer, sizeof buffer, 0)) > 0;)
      out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }

 private:
  SOCKET s_ = INVALID_SOCKET;
  bool connected_ = false;
};

struct Collect {
  std::string bytes;
  std::size_t opened = 0, closed = 0;
  std::size_t want_opened = 0, want_bytes = 0, want_closed = 0;
  LoopbackSocket::Id last = 0;
  void see(const LoopbackSocket::Activity& a) {
    if (a.closed) {
      ++closed;
    } else if (a.bytes.empty()) {
      ++opened;
      last = a.id;
    } else {
      bytes += a.bytes;
    }
  }
  bool done() const {
    return opened >= want_opened && bytes.size() >= want_bytes && closed >= want_closed;
  }
};

// Feeds what the socket sees to `c` until it has what it wants, or ten seconds pass.
void pump(LoopbackSocket& socket, std::size_t cap, Collect& c) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!c.done() && std::chrono::steady_clock::now() < deadline)
    for (auto& seen : socket.wait(100ms, cap)) c.see(seen);
}

TEST(LoopbackSocket, ReadsEachClientAndAnswersIt) {
  LoopbackSocket socket;
  ASSERT_GT(socket.port(), 0);
  Client idle(socket.port()), talker(socket.port());
  ASSERT_TRUE(idle.connected());
  ASSERT_TRUE(talker.connected());
  Collect c;
  c.want_opened = 2;
  pump(socket, 16, c);
  ASSERT_EQ(c.opened, 2u);
  EXPECT_EQ(socket.connections(), 2u);

  talker.send_text("GET /callback HTTP/1.0\r\n\r\n");
  std::string got;
  LoopbackSocket::Id from = 0;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (got.size() < 26 && std::chrono::steady_clock::now() < deadline)
    for (auto& seen : socket.wait(100ms, 16))
      if (!seen.bytes.empty()) {
        got += seen.bytes;
        from = seen.id;
      }
  EXPECT_EQ(got, "GET /callback HTTP/1.0\r\n\r\n");
  socket.send_and_close(from, "HTTP/1.0 200 OK\r\n\r\nhi");
  EXPECT_EQ(talker.read_all(), "HTTP/1.0 200 OK\r\n\r\nhi");
  EXPECT_EQ(socket.connections(), 1u);
}

TEST(LoopbackSocket, PastTheCapTheOldestConnectionMakesRoom) {
  LoopbackSocket socket;
  Client first(socket.port());
  Collect c;
  c.want_opened = 1;
  pump(socket, 2, c);
  Client second(socket.port()), third(socket.port());
  c.want_opened = 3;
  c.want_closed = 1;
  pump(socket, 2, c);
  EXPECT_EQ(c.closed, 1u);
  EXPECT_EQ(socket.connections(), 2u);
  EXPECT_EQ(first.read_all(), "");  // closed by the listener
}

}  // namespace
}  // namespace pellwyn::platform
