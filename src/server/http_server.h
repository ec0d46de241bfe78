#pragma once
// The service's HTTP/1.1 server. I/O runs on a few threads that never wait on one connection: each
// connection reads under an idle time-out (waiting for a request) and a read time-out (receiving
// it), with limits on header and body size. Handlers that only compute answer on the I/O thread;
// those that may wait run on worker pools. Slow or idle clients cost a socket each and nothing
// more.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "server/http.h"

namespace pellwyn::server {

struct HttpLimits {
  std::size_t header_bytes = 16 * 1024;
  std::size_t body_bytes = 1024 * 1024;            // past this: 413
  std::chrono::milliseconds idle_timeout{30'000};  // no request begun on an open connection
  std::chrono::milliseconds read_timeout{10'000};  // a request begun but not complete
  int io_threads = 0;                              // 0: one per core
  int worker_threads = 0;                          // 0: one per core
  int slow_threads = 0;                            // 0: one per core
};

class HttpServer {
 public:
  HttpServer(Router router, HttpLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and listens; throws std::runtime_error with the system's reason when it cannot.
  // Port 0 lets the system choose; port() tells which.
  void listen(const std::string& address, unsigned short port);
  unsigned short port() const;
  // Starts the threads. Returns at once.
  void start();
  // Stops accepting, closes idle connections, lets requests in flight finish for up to `grace`,
  // then closes everything and joins the threads. Safe to call once from any thread but the
  // server's own; the destructor calls it if nobody did.
  void stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

  // Requests read and not yet answered.
  int in_flight() const;

  // Defined in the source file only; public so that its connection class may name it.
  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace pellwyn::server
