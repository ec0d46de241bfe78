#pragma once
// A TCP listening socket on 127.0.0.1 whose connections are all served by one thread without
// blocking on any of them: poll() says which sockets have something, and only those are read.
// A client that sends nothing, or a byte now and then, costs a descriptor and a few bytes of
// buffer, never a thread, so any number of them cannot keep a real request waiting.
//
// Threads: one thread at a time calls wait/send_and_close/drop (the serving thread); port() and
// the constructor may be called from any thread before that.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pellwyn::platform {

class LoopbackSocket {
 public:
  using Id = std::uint64_t;

  // What one wait() saw: a connection's new bytes (appended in arrival order) or its end.
  struct Activity {
    Id id = 0;
    std::string bytes;
    bool closed = false;  // the peer closed or the connection failed; the id is gone
  };

  // Binds 127.0.0.1 on a port the system picks and listens. Throws std::runtime_error with the
  // system's error text when that fails.
  LoopbackSocket();
  ~LoopbackSocket();
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  int port() const;

  // Waits up to `timeout` for anything to happen, accepts every pending connection (past
  // `max_connections` the oldest open connection is dropped to make room) and reads what the
  // readable ones sent (at most `max_read` bytes per connection per call). Returns the new ids
  // (with empty bytes), the bytes read and the connections that ended.
  std::vector<Activity> wait(std::chrono::milliseconds timeout, std::size_t max_connections,
                             std::size_t max_read = 4096);

  // Sends `bytes` (a short answer; what the system does not take at once is given up) and
  // closes the connection.
  void send_and_close(Id id, std::string_view bytes);
  // Closes a connection without an answer.
  void drop(Id id);
  // Connections open now.
  std::size_t connections() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pellwyn::platform
