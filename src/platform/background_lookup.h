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
  static constexpr Clock::duration END_WAIT = std::chrono::seconds(3);

  // `lookup` runs on a worker thread, one at a time; `initial` is the answer until it first
  // returns. Nothing is looked up before the first current() or refresh().
  BackgroundLookup(Lookup lookup, Clock::duration interval, T initial = T{},
                   Clock::duration end_wait = END_WAIT)
      : state_(std::make_shared<State>(std::move(lookup), interval, std::move(initial))),
        end_wait_(end_wait) {}

  // The owner lives as long as the process, so it goes while the process ends. A lookup still
  // running then is waited for, up to `end_wait`: a thread that frees its answer while the
  // runtime tears the process down corrupts the heap or leaves its lock held, so that the
  // process crashes or never ends. One that takes longer is left to finish on its own, its
  // answer dropped: waiting without end would stall the quit on the very call this class
  // keeps off the owner's thread.
  ~BackgroundLookup() {
    std::unique_lock lock(state_->mutex);
    const bool ended = state_->changed.wait_for(lock, end_wait_, [&] { return !state_->running; });
    lock.unlock();
    std::lock_guard worker(worker_mutex_);
    if (!worker_.joinable()) return;
    if (ended)
      worker_.join();  // past its answer already: only its last steps remain
    else
      worker_.detach();
  }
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
    std::lock_guard worker(worker_mutex_);
    // The last lookup has answered (none runs), so this only waits for its last steps.
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread([state = state_] {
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
    });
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
  const Clock::duration end_wait_;
  // The thread of the latest lookup, joined before the next starts and when the owner goes.
  std::mutex worker_mutex_;
  std::thread worker_;
};

}  // namespace pellwyn::platform
