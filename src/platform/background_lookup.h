#pragma once
// A question about the system that can take seconds to answer (registry values, folders on
// drives that may be empty or gone), asked from a thread that must not wait: the caller gets the
// last answer at once, and the question is asked again on a thread of its own at most once per
// interval. Qt-free, so the Win32 code can use it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace pellwyn::platform {

template <class T>
class BackgroundLookup {
 public:
  using Clock = std::chrono::steady_clock;
  using Lookup = std::function<T()>;

  // `lookup` runs on a worker thread, one at a time; `initial` is the answer until it first
  // returns. Nothing is looked up before the first current() or refresh().
  BackgroundLookup(Lookup lookup, Clock::duration interval, T initial = T{})
      : state_(std::make_shared<State>(std::move(lookup), interval, std::move(initial))) {}

  // A lookup still running when the owner goes finishes on its own and its answer is dropped:
  // waiting for it here would stall the owner's thread on the very call this class keeps off it.
  ~BackgroundLookup() = default;
  BackgroundLookup(const BackgroundLookup&) = delete;
  BackgroundLookup& operator=(const BackgroundLookup&) = delete;

  // The last answer, without waiting; starts a new lookup when none runs and the last one
  // started more than `interval` ago (or none ever did). Any thread.
  T current() {
    refresh();
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  // Starts a lookup now unless one runs or one started less than `interval` ago.
  void refresh() {
    std::unique_lock lock(state_->mutex);
    const auto now = Clock::now();
    if (state_->running || (state_->started && now - *state_->started < state_->interval)) return;
    state_->running = true;
    state_->started = now;
    lock.unlock();
    std::thread([state = state_] {
      T answer{};
      bool answered = false;
      try {
        answer = state->lookup();
        answered = true;
      } catch (...) {
        // A failed lookup keeps the last answer until the next one.
      }
      std::lock_guard done(state->mutex);
      if (answered) state->value = std::move(answer);
      state->running = false;
      ++state->finished;
      state->changed.notify_all();
    }).detach();
  }

  // Waits up to `timeout` until `count` lookups have finished; true when they have. For tests
  // and for the rare caller that would rather wait than use an old answer.
  bool wait_for_lookups(int count, Clock::duration timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->finished >= count; });
  }

 private:
  // Shared with the worker, so that an owner gone before its lookup ends leaves nothing dangling.
  struct State {
    State(Lookup l, Clock::duration i, T v)
        : lookup(std::move(l)), interval(i), value(std::move(v)) {}
    const Lookup lookup;
    const Clock::duration interval;
    std::mutex mutex;
    std::condition_variable changed;
    T value;
    bool running = false;
    std::optional<Clock::time_point> started;
    int finished = 0;
  };
  std::shared_ptr<State> state_;
};

}  // namespace pellwyn::platform
