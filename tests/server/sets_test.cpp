// The sets held in memory: loaded once however many requests ask at once, refreshed whole while
// the old snapshot stays usable, and made-up codes not fetched again and again.
#include "server/sets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace pellwyn::server {
namespace {

std::shared_ptr<const advice::SetData> tiny_set(const std::string& code, double wr) {
  advice::CardInfo card;
  card.name = "Test Card";
  card.rarity = "common";
  card.gih_wr = wr;
  return std::make_shared<advice::SetData>(advice::make_set(code, {card}));
}

TEST(SetRegistry, LoadsANewSetOnceForABurstOfRequests) {
  std::atomic<int> loads{0};
  SetRegistry sets([&](const std::string& code) {
    ++loads;
    std::this_thread::yield();
    return code == "ABC" ? tiny_set(code, 0.55) : nullptr;
  });
  std::vector<std::thread> requests;
  std::atomic<int> found{0};
  for (int i = 0; i < 8; ++i)
    requests.emplace_back([&, i] { found += sets.find(i % 2 ? "abc" : "ABC") != nullptr; });
  for (auto& t : requests) t.join();
  EXPECT_EQ(found, 8);
  EXPECT_EQ(loads, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sets.find("XYZ"), nullptr);
  EXPECT_EQ(loads, 2) << "a code with no data is not fetched again";
  EXPECT_EQ(sets.find("../etc"), nullptr);
  EXPECT_EQ(loads, 2) << "nor is anything that is not a set code";
}

TEST(SetRegistry, RefreshReplacesLoadedSetsAndKeepsFilesAndOldSnapshots) {
  std::atomic<int> loads{0};
  std::atomic<bool> failing{false};
  SetRegistry sets([&](const std::string& code) -> std::shared_ptr<const advice::SetData> {
    ++loads;
    if (failing) return nullptr;
    return tiny_set(code, 0.5 + 0.01 * loads);
  });
  sets.put("FIX", tiny_set("FIX", 0.6));
  const auto fixture = sets.find("FIX");
  const auto first = sets.find("ABC");
  ASSERT_TRUE(first);
  sets.refresh_older_than(std::chrono::seconds(0));
  EXPECT_EQ(loads, 2) << "only the loader's set is rebuilt";
  const auto second = sets.find("ABC");
  EXPECT_NE(second, first);
  EXPECT_EQ(first->cards.size(), 1u) << "a request holding the old set can still use it";
  EXPECT_EQ(sets.find("FIX"), fixture);

  failing = true;
  sets.refresh_older_than(std::chrono::seconds(0));
  EXPECT_EQ(sets.find("ABC"), second) << "a failed refresh keeps what was held";
}

}  // namespace
}  // namespace pellwyn::server
