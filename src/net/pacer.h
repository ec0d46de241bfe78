#pragma once
// Keeps the starts of requests to one rate-limited service at least a fixed gap apart, across
// every thread that shares the pacer.
#include <chrono>
#include <mutex>

namespace pellwyn::net {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Pacer(std::chrono::milliseconds gap) : gap_(gap) {}

  // Blocks until the caller may start its request and returns the start time it was given.
  // Each caller reserves the next free start time under the lock and sleeps outside it, so
  // waiting threads queue up in order.
  Clock::time_point wait();

  std::chrono::milliseconds gap() const;
  void set_gap(std::chrono::milliseconds gap);

 private:
  mutable std::mutex mutex_;
  std::chrono::milliseconds gap_;
  Clock::time_point next_{};
};

}  // namespace pellwyn::net
