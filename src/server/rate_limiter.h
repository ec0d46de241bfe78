#pragma once
// Counts attempts per key (an e-mail address, a client address) over a sliding window. Held in
// memory: a restart forgets the counts, which costs an attacker nothing they could not get by
// waiting out the window. Thread-safe.
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pellwyn::server {

class RateLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  RateLimiter(int limit, Clock::duration window) : limit_(limit), window_(window) {}

  // Records an attempt under `key` at `now`; false when `limit` attempts already fall in the
  // window (the refused attempt is not counted, so waiting always helps).
  bool allow(const std::string& key, Clock::time_point now = Clock::now());

 private:
  int limit_;
  Clock::duration window_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::deque<Clock::time_point>> attempts_;
  Clock::time_point last_sweep_{};
};

}  // namespace pellwyn::server
