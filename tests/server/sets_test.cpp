// The sets held in memory: loaded once however many requests ask at once, refreshed whole while
// the old snapshot stays usable, and made-up codes not fetched again and again.
#include "server/sets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "core/json.h"
#include "server/catalog_sets.h"
#include "temp_dir.h"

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

// A set not yet held is loaded in the background: the request that asks for it is told at once
// to come back, however long the load takes, and the next request after the load gets it.
TEST(SetRegistry, ARequestNeverWaitsForASetToLoad) {
  std::promise<void> open;
  const std::shared_future<void> opened = open.get_future().share();
  std::atomic<int> loads{0};
  SetRegistry sets([&](const std::string& code) -> std::shared_ptr<const advice::SetData> {
    ++loads;
    opened.wait();
    return code == "ABC" ? tiny_set(code, 0.55) : nullptr;
  });
  for (const char* code : {"abc", "ABC", "XYZ"}) {
    const auto now = sets.find_now(code);
    EXPECT_FALSE(now.set) << code;
    EXPECT_TRUE(now.loading) << code << " is being loaded, or waits for its turn";
  }
  EXPECT_FALSE(sets.find_now("../etc").loading) << "nothing that is not a set code is loaded";
  open.set_value();
  const auto settled = [&](const char* code) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    SetRegistry::Lookup now = sets.find_now(code);
    while (now.loading && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      now = sets.find_now(code);
    }
    return now;
  };
  EXPECT_TRUE(settled("ABC").set);
  const auto unknown = settled("XYZ");
  EXPECT_FALSE(unknown.set);
  EXPECT_FALSE(unknown.loading) << "a code with no data is answered as unknown";
  EXPECT_EQ(loads, 2) << "each code loaded once";
}

// A set loaded from the program's own caches, as a service without a set file loads it: the games
// behind each win rate must reach the engine, or a card with a lucky few games outranks a proven
// one. A cache written before the game counts were kept still loads, with the counts unknown.
TEST(CatalogLoader, GamesBehindEachWinRateComeThroughTheRatingsCache) {
  for (const bool with_games : {true, false}) {
    SCOPED_TRACE(with_games ? "a cache with game counts" : "an old cache without them");
    testing::TempDir cache;
    Json cards = Json::array(), ratings = Json::array();
    for (int i = 0; i < 10; ++i) {
      const std::string name = "Card " + std::to_string(i);
      cards.push_back({{"object", "card"},
                       {"name", name},
                       {"set", "gms"},
                       {"arena_id", 900 + i},
                       {"rarity", "common"},
                       {"type_line", "Creature — Bear"},
                       {"mana_cost", "{1}{G}"},
                       {"colors", {"G"}}});
      // Card 0 won 70 % of 30 games; Card 1 won 60 % of 40,000; the rest are ordinary.
      const double rate = i == 0 ? 0.70 : i == 1 ? 0.60 : 0.54;
      Json row = {{"name", name}, {"ever_drawn_win_rate", rate}};
      if (with_games) row["ever_drawn_game_count"] = i == 0 ? 30 : i == 1 ? 40000 : 5000;
      ratings.push_back(std::move(row));
    }
    std::ofstream(cache.path() / "scryfall3_GMS.json") << cards.dump();
    std::ofstream(cache.path() / "17lands_GMS_PremierDraft.json") << ratings.dump();

    const auto set = catalog_loader(cache.path())("GMS");
    ASSERT_TRUE(set);
    const auto* lucky = set->find("Card 0");
    const auto* proven = set->find("Card 1");
    ASSERT_TRUE(lucky && proven);
    if (with_games) {
      EXPECT_EQ(lucky->games, 30);
      EXPECT_EQ(proven->games, 40000);
      EXPECT_LT(lucky->value, proven->value);
    } else {
      EXPECT_FALSE(lucky->games.has_value());
      EXPECT_FALSE(proven->games.has_value());
    }
  }
}

}  // namespace
}  // namespace pellwyn::server
