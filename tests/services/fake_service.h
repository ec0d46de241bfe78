#pragma once
// A stand-in for the product's web service: a real HTTP server on 127.0.0.1 that records every
// request it sees. Handlers run on the server's threads.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"

namespace pellwyn::test {

struct SeenRequest {
  std::string method, path, body;
  httplib::Headers headers;
  httplib::Params params;
  bool whole = false;  // the body has been read (the handler has run)
  bool has_header(const std::string& name) const { return headers.count(name) > 0; }
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  Json json() const { return Json::parse(body); }
};

class FakeService {
 public:
  FakeService() {
    // A request is recorded when it arrives, so the records keep the order of arrival even when
    // a client sends its next request the moment an answer reaches it. Its body is read only
    // after routing starts, so it is added just before the answer is written.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      pending_[&req] = seen_.size();
      seen_.push_back({req.method, req.path, {}, req.headers, req.params});
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex_);
      if (auto it = pending_.find(&req); it != pending_.end()) {
        seen_[it->second].body = req.body;
        seen_[it->second].whole = true;
        pending_.erase(it);
        ++complete_;
      }
      cv_.notify_all();
    });
    port = server.bind_to_any_port("127.0.0.1");
  }
  ~FakeService() { stop(); }

  // Call after the routes are set.
  void start() {
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void stop() {
    release();
    server.stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

  std::vector<SeenRequest> requests() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  // Waits until `n` requests have been read whole (their answers are about to be written).
  bool wait_for_requests(std::size_t n,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return complete_ >= n; });
  }

  // A handler that never answers until released (or the test ends).
  void hold(const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    ++held_;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
    res.status = 503;
  }
  bool wait_for_held(int n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ >= n; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

  httplib::Server server;
  int port = 0;

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<SeenRequest> seen_;                           // in order of arrival
  std::map<const httplib::Request*, std::size_t> pending_;  // arrived, body not yet added
  std::size_t complete_ = 0;
  int held_ = 0;
  bool released_ = false;
};

}  // namespace pellwyn::test
