/*
 * Checks that one Pacer shared by three threads hands out nine start times at least 40 ms apart.
 */
#include "net/pacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace pellwyn::net {
namespace {

using namespace std::chrono_literals;

TEST(Pacer, SpacesStartsAcrossConcurrentThreads) {
  Pacer pacer(40ms);
  std::mutex mutex;
  std::vector<Pacer::Clock::time_point> starts;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 3; ++i) {
        const auto slot = pacer.wait();
        // wait() must block until its slot has come, not merely reserve it.
        EXPECT_GE(Pacer::Clock::now(), slot);
        std::lock_guard lock(mutex);
        starts.push_back(slot);
      }
    });
  for (auto& thread : threads) thread.join();
  // Threads record their slots in any order, so neighbours can be compared only after sorting.
  std::sort(starts.begin(), starts.end());
  ASSERT_EQ(starts.size(), 9u);
  for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_GE(starts[i] - starts[i - 1], 40ms) << i;
}

}  // namespace
}  // namespace pellwyn::net
