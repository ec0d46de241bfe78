// The HTTP layer on its own: limits, time-outs, errors, keep-alive, and stopping with a request
// in flight, against a server with a few routes of the test's own.
#include "server/http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/json.h"
#include "raw_socket.h"

namespace pellwyn::server {
namespace {

using namespace std::chrono_literals;
using testing::RawSocket;

// A latch the test opens to let a held handler answer.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
  bool wait() {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 60s, [&] { return open; });
  }
};

struct HttpServerTest : ::testing::Test {
  Gate gate;
  std::atomic<int> held{0};  // requests waiting at the gate
  HttpLimits limits;
  std::unique_ptr<HttpServer> server;

  void start() {
    Router r;
    r.add("GET", "/ping", [](const Request&) { return json_response(200, Json{{"pong", true}}); });
    r.add("POST", "/echo", [](const Request& q) {
      return json_response(200, Json{{"got", q.body}});
    });
    r.add("GET", "/throw",
          [](const Request&) -> Response { throw std::runtime_error("bad input"); });
    r.add("GET", "/held", [this](const Request&) {
      ++held;
      gate.wait();
      return json_response(200, Json{{"held", true}});
    });
    r.add(
        "GET", "/inline",
        [](const Request&) {
          return json_response(200, Json{{"now", true}});
        },
        Runs::Inline);
    limits.io_threads = 2;
    limits.worker_threads = 2;
    limits.slow_threads = 1;
    server = std::make_unique<HttpServer>(std::move(r), limits);
    server->listen("127.0.0.1", 0);
    server->start();
  }
  void TearDown() override {
    gate.release();
    if (server) server->stop(5s);
  }
  httplib::Client client() {
    httplib::Client c("127.0.0.1", server->port());
    c.set_read_timeout(60, 0);
    return c;
  }
};

TEST_F(HttpServerTest, AnswersEveryFailureAsAJsonMessageNeverA500) {
  limits.body_bytes = 1024;
  limits.header_bytes = 2048;
  start();
  auto c = client();
  const struct {
    const char* what;
    httplib::Result res;
    int status;
  } cases[] = {
      {"unknown path", c.Get("/nowhere"), 404},
      {"wrong method", c.Post("/ping", "", "text/plain"), 405},
      {"throwing handler", c.Get("/throw"), 400},
      {"body past the limit", c.Post("/echo", std::string(4096, 'x'), "text/plain"), 413},
      {"headers past the limit",
       c.Get("/ping", httplib::Headers{{"X-Filler", std::string(4096, 'x')}}), 413},
  };
  for (const auto& k : cases) {
    ASSERT_TRUE(k.res) << k.what;
    EXPECT_EQ(k.res->status, k.status) << k.what;
    const auto body = parse_json(k.res->body);
    ASSERT_TRUE(body && body->contains("message")) << k.what << ": " << k.res->body;
  }
  EXPECT_EQ(c.Post("/echo", std::string(1024, 'x'), "text/plain")->status, 200) << "at the limit";
  EXPECT_EQ(c.Get("/ping")->status, 200) << "still serving";
}

TEST_F(HttpServerTest, RefusesWhatIsNotHttp) {
  start();
  RawSocket s(server->port());
  ASSERT_TRUE(s.send("HELLO THERE\r\n\r\n"));
  const std::string answer = s.read_all();
  EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
  EXPECT_NE(answer.find("\"message\""), std::string::npos);
}

TEST_F(HttpServerTest, KeepsAConnectionForSeveralRequests) {
  start();
  RawSocket s(server->port());
  const std::string get = "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_TRUE(s.send(get + get));  // pipelined
  EXPECT_NE(s.read_until("}").find("200 OK"), std::string::npos);
  EXPECT_NE(s.read_until("}").find("200 OK"), std::string::npos);
  ASSERT_TRUE(s.send("GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  EXPECT_NE(s.read_all().find("200 OK"), std::string::npos);
}

TEST_F(HttpServerTest, ClosesIdleAndStalledConnections) {
  limits.idle_timeout = 200ms;
  limits.read_timeout = 300ms;
  start();
  RawSocket idle(server->port());
  RawSocket stalled(server->port());
  ASSERT_TRUE(stalled.send("GET /ping HTTP/1.1\r\nHo"));
  EXPECT_TRUE(idle.closed_by_peer());
  EXPECT_TRUE(stalled.closed_by_peer());
}

TEST_F(HttpServerTest, IdleAndTricklingConnectionsDoNotStarveOthers) {
  start();
  std::vector<std::unique_ptr<RawSocket>> idle, slow;
  for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<RawSocket>(server->port()));
  for (int i = 0; i < 32; ++i) slow.push_back(std::make_unique<RawSocket>(server->port()));
  std::atomic<bool> stop{false};
  for (auto& s : slow) s->send("GET /ping HTTP/1.1\r\nHost: x\r\nX-Slow: ");
  std::thread trickle([&] {
    while (!stop) {
      for (auto& s : slow) s->send("a");
      std::this_thread::sleep_for(100ms);
    }
  });
  auto c = client();
  for (int i = 0; i < 20; ++i) {
    const auto res = c.Get("/ping");
    ASSERT_TRUE(res) << "request " << i;
    EXPECT_EQ(res->status, 200);
  }
  stop = true;
  trickle.join();
  for (auto& s : idle) EXPECT_TRUE(s->connected());
}

// A handler that only computes is answered where its request was read, so it never waits behind
// handlers that hold every worker (storage, say).
TEST_F(HttpServerTest, AnInlineRouteIsAnsweredWhileEveryWorkerIsHeld) {
  start();
  const int port = server->port();
  std::vector<std::future<int>> waiting;
  for (int i = 0; i < limits.worker_threads; ++i)
    waiting.push_back(std::async(std::launch::async, [port] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(60, 0);
      const auto res = c.Get("/held");
      return res ? res->status : -1;
    }));
  for (int i = 0; i < 6000 && held < limits.worker_threads; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(held, limits.worker_threads);
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(20, 0);
  const auto res = c.Get("/inline");
  ASSERT_TRUE(res) << "no answer while the workers are held";
  EXPECT_EQ(res->status, 200);
  gate.release();
  for (auto& w : waiting) EXPECT_EQ(w.get(), 200);
}

TEST_F(HttpServerTest, StopLetsARequestInFlightFinish) {
  start();
  const int port = server->port();
  auto answered = std::async(std::launch::async, [port] {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(60, 0);
    const auto res = c.Get("/held");
    return res ? res->status : -1;
  });
  for (int i = 0; i < 6000 && server->in_flight() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(server->in_flight(), 1);
  RawSocket idle(port);  // an idle keep-alive connection must not hold the stop up
  ASSERT_TRUE(idle.send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_NE(idle.read_until("}").find("200 OK"), std::string::npos);
  auto stopped = std::async(std::launch::async, [this] { server->stop(30s); });
  EXPECT_TRUE(idle.closed_by_peer());
  EXPECT_EQ(stopped.wait_for(0ms), std::future_status::timeout) << "waits for the request";
  gate.release();
  EXPECT_EQ(answered.get(), 200);
  stopped.get();
  RawSocket late(port);
  EXPECT_FALSE(late.connected()) << "no longer accepting";
}

}  // namespace
}  // namespace pellwyn::server
