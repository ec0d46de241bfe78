// A slow question about the system must never hold up the thread that asks it.
#include "platform/background_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace pellwyn::platform {
namespace {

using namespace std::chrono_literals;

// A lookup that does not answer until the test lets it (or, as a safety net, a long time passes).
struct HeldLookup {
  std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  std::atomic<int> calls{0};

  int operator()() {
    const int call = ++calls;
    std::unique_lock lock(mutex);
    released_cv.wait_for(lock, 30s, [&] { return released; });
    return call * 10;
  }
  void release() {
    std::lock_guard lock(mutex);
    released = true;
    released_cv.notify_all();
  }
};

TEST(BackgroundLookup, AnswersAtOnceWhileTheLookupIsHeldThenWithItsResult) {
  HeldLookup held;
  BackgroundLookup<int> lookup([&] { return held(); }, 1h, -1);
  // Asked inline, the held lookup would only return its own answer much later.
  EXPECT_EQ(lookup.current(), -1);
  EXPECT_EQ(lookup.current(), -1);
  held.release();
  ASSERT_TRUE(lookup.wait_for_lookups(1, 30s));
  EXPECT_EQ(lookup.current(), 10);
  EXPECT_EQ(held.calls, 1) << "asked again within the interval";
}

TEST(BackgroundLookup, AsksAgainOnceTheIntervalHasPassed) {
  std::atomic<int> calls{0};
  BackgroundLookup<int> often([&] { return ++calls; }, 0s);
  often.refresh();
  ASSERT_TRUE(often.wait_for_lookups(1, 30s));
  // Asking after the (zero) interval starts the second lookup; its answer may already be in by
  // the time current() reads, so either is right here.
  const int seen = often.current();
  EXPECT_TRUE(seen == 1 || seen == 2) << seen;
  ASSERT_TRUE(often.wait_for_lookups(2, 30s));
  EXPECT_GE(calls, 2);
  EXPECT_GE(often.current(), 2);  // and starts the third
  ASSERT_TRUE(often.wait_for_lookups(3, 30s));
}

TEST(BackgroundLookup, AFailedLookupKeepsTheLastAnswer) {
  std::atomic<int> calls{0};
  BackgroundLookup<int> flaky(
      [&]() -> int {
        if (++calls > 1) throw std::runtime_error("drive gone");
        return 7;
      },
      0s);
  flaky.refresh();
  ASSERT_TRUE(flaky.wait_for_lookups(1, 30s));
  flaky.refresh();
  ASSERT_TRUE(flaky.wait_for_lookups(2, 30s));
  EXPECT_EQ(flaky.current(), 7);
  ASSERT_TRUE(flaky.wait_for_lookups(3, 30s));
}

// The owner goes as the process ends: a lookup about to answer is waited for, so that no thread
// of ours frees memory while the process is torn down; a held one is left after the bound.
TEST(BackgroundLookup, AnOwnerWaitsForItsLookupOnlyUpToItsBound) {
  std::atomic<bool> answered{false};
  auto quick = std::make_unique<BackgroundLookup<int>>(
      [&] {
        std::this_thread::sleep_for(200ms);
        answered = true;
        return 1;
      },
      1h, 0, 30s);
  quick->refresh();
  quick.reset();
  EXPECT_TRUE(answered) << "the owner went while its lookup still ran";

  auto held = std::make_shared<HeldLookup>();
  auto stuck = std::make_unique<BackgroundLookup<int>>([held] { return (*held)(); }, 1h, 0, 100ms);
  stuck->refresh();
  stuck.reset();  // returns after the bound although the lookup is still held
  held->release();
}

}  // namespace
}  // namespace pellwyn::platform
