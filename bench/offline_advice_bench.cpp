// From a failed request to offline grades on the panel. The service's address refuses every
// connection; each iteration asks for a new pack, and the clock stops when the local answer
// has been stored in the session and the panel has drawn it. BM_RefusedRequest times the
// failure alone, so the difference of the two is the time spent beyond the failure.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <random>

#include "app/draft_requests.h"
#include "app/local_advice.h"
#include "app/service_link.h"
#include "data/catalog.h"
#include "data/scryfall.h"
#include "draft/session.h"
#include "support/closed_port.h"
#include "support/fake_services.h"
#include "support/temp_data_dir.h"
#include "ui/side_panel.h"
#include "widget_bench_main.h"

namespace {

using namespace pellwyn;

// The win-rate formula in World repeats this figure as its modulus. As 37 and 300 share no factor,
// the 300 cards get 300 different rates, from 0.50 up to 0.5897.
constexpr int SET_SIZE = 300;

// A set of a real set's size: five colours, a spread of costs, rarities and kinds of card.
Json card_row(int i) {
  // Colour and rarity both follow i % 5, so they go together: white, blue and black cards are
  // common, red uncommon, green rare. Type changes every 5 cards and text every 3. Card 7 is thus
  // a common black Instant of cost 2 that reads "Draw two cards."
  static const char* const COLOURS[] = {"W", "U", "B", "R", "G"};
  static const char* const RARITIES[] = {"common", "common", "common", "uncommon", "rare"};
  static const char* const TYPES[] = {"Creature — Bear", "Instant", "Sorcery", "Creature — Bird",
                                      "Enchantment"};
  static const char* const TEXTS[] = {"", "Destroy target creature.", "Draw two cards.", "Flying",
                                      "Target creature gets +2/+2 until end of turn."};
  const std::string colour = COLOURS[i % 5];
  // Runs from 1 to 6. One point is paid in colour and the rest as generic mana, so mana_cost adds
  // up to cmc: cost 2 in black gives {1}{B}, cost 1 in white {0}{W}.
  const int cost = 1 + i % 6;
  return {{"object", "card"},
          {"name", "Bench Card " + std::to_string(i)},
          {"set", "ben"},
          {"arena_id", 90000 + i},
          {"rarity", RARITIES[i % 5]},
          {"type_line", TYPES[(i / 5) % 5]},
          {"oracle_text", TEXTS[(i / 3) % 5]},
          {"cmc", cost},
          {"mana_cost", "{" + std::to_string(cost - 1) + "}{" + colour + "}"},
          {"colors", {colour}}};
}

// The order of the members is the order of construction: the catalog takes its addresses from the
// fake services, and the session and the link's local advice are both built on the catalog.
// Destruction runs the other way, so the users of the catalog go before it does.
struct World {
  test::TempDataDir data_dir;
  test::FakeServices cards;
  data::Catalog catalog;
  draft::DraftSession session{catalog};
  ui::SidePanel panel;
  app::ServiceLink link;

  World()
      : catalog({cards.base(), "", cards.base()}),
        link("http://127.0.0.1:" + std::to_string(test::closed_port()), "bench-token", false, {},
             {}, std::make_shared<app::LocalAdvice>(catalog)) {
    // Comes before ensure() below, so that the loading of the set is not slowed by pauses between
    // requests.
    data::set_scryfall_spacing(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    Json rows = Json::array(), ratings = Json::array();
    for (int i = 0; i < SET_SIZE; ++i) {
      rows.push_back(card_row(i));
      ratings.push_back({{"name", "Bench Card " + std::to_string(i)},
                         {"ever_drawn_win_rate", 0.50 + 0.0003 * ((i * 37) % 300)},
                         {"ever_drawn_game_count", 200 + (i * 53) % 5000}});
    }
    // The fake services must hold both replies before ensure() asks for them. The card pages are
    // keyed by the lower-case set code, the ratings by the upper-case one.
    cards.search_pages["ben"] = {rows};
    cards.ratings["BEN|PremierDraft|primary"] = {200, ratings.dump()};
    catalog.ensure("BEN", "PremierDraft");
    session.set_event(std::nullopt, "PremierDraft", "BEN");
    panel.set_in_draft(true);
  }

  // Pack 2, pick 3 of a draft: 13 cards on offer, 16 taken, 17 packs seen.
  void deal(std::mt19937& rng) {
    const auto all = catalog.cards();
    // Draws without repeats inside one call, but each call is independent, so a card may be in the
    // pack, the pool and several seen packs at once. A catalog of fewer than n cards gives all it
    // has.
    auto some = [&](std::size_t n) {
      std::vector<CardPtr> out;
      std::sample(all.begin(), all.end(), std::back_inserter(out), n, rng);
      return out;
    };
    session.pack = some(13);
    session.pool = some(16);
    session.pack_number = 2;
    session.pick_number = 3;
    // The session outlives the iteration; without this the history would grow by 17 packs at each
    // deal.
    session.seen.clear();
    for (int pick = 1; pick <= 17; ++pick) {
      std::vector<std::string> names;
      // Seen packs shrink by one card a pick: 16 cards at pick 1, 2 at pick 15, then 16 and 15
      // again for the first two picks of pack 2.
      for (const auto& card : some(static_cast<std::size_t>(16 - (pick - 1) % 15)))
        names.push_back(card->name);
      session.seen.push_back({pick <= 15 ? 1 : 2, pick <= 15 ? pick : pick - 15, names});
    }
  }
};

// Built at the first call and not at program load, because a widget needs the QApplication to
// exist first. Both benchmarks share it, so the set is loaded once.
World& world() {
  static World w;
  return w;
}

// Sorts the caller's samples in place and needs at least one. With 60 samples p50 is index 30 and
// p99 is index 59, the slowest run.
void report(benchmark::State& state, std::vector<double>& ms) {
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void BM_FailedRequestToOfflineGradesOnThePanel(benchmark::State& state) {
  World& w = world();
  std::mt19937 rng(7);
  bool drawn = false;
  QObject::connect(&w.link, &app::ServiceLink::analyzed, &w.panel,
                   [&](const Json& answer, bool current, bool offline) {
                     // Other answers leave `drawn` false, so the timed loop goes on waiting for
                     // the local one.
                     if (!current || !offline) return;
                     // The session must hold the answer and the flag before the render, which
                     // draws from the session. `drawn` is set last, so the clock covers the
                     // drawing too.
                     w.session.set_analysis(answer);
                     w.session.service_unreachable = true;
                     w.panel.render_session(w.session);
                     drawn = true;
                   });
  std::vector<double> ms;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w.deal(rng);
    drawn = false;
    const std::string key = "bench|" + std::to_string(n++);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    w.link.analyze(key, app::analyze_request(w.session));
    while (!drawn) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  // Guards the figure: an answer without grades would also stop the clock, and would look fast.
  if (w.session.grades.empty()) state.SkipWithError("no grades were drawn");
  report(state, ms);
}
BENCHMARK(BM_FailedRequestToOfflineGradesOnThePanel)->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_RefusedRequest(benchmark::State& state) {
  World& w = world();
  std::mt19937 rng(8);
  w.deal(rng);
  BillingClient client("http://127.0.0.1:" + std::to_string(test::closed_port()), "bench-token");
  const AnalyzeRequest request = app::analyze_request(w.session);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    try {
      // The refusal arrives as an exception and is the expected result; it is swallowed so that
      // the sample is still recorded below.
      client.analyze(request);
    } catch (const std::exception&) {
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  report(state, ms);
}
BENCHMARK(BM_RefusedRequest)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
