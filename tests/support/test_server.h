#pragma once
// A cpp-httplib server on 127.0.0.1 at a free port, serving from its own thread for the life of
// the object. Register routes on `http` before calling start().
#include <httplib.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace pellwyn::test {

class TestServer {
 public:
  httplib::Server http;

  void start() {
    http.set_tcp_nodelay(true);  // else each answer waits out the client's delayed ACK
    port_ = http.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { http.listen_after_bind(); });
    // stop() is a no-op until the loop runs, so the destructor must not race its start.
    while (!http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TestServer() {
    http.stop();
    if (thread_.joinable()) thread_.join();
  }

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(std::string_view path) const { return base() + std::string(path); }

 private:
  int port_ = 0;
  std::thread thread_;
};

}  // namespace pellwyn::test
