// Whole drafts at a table of eight: seats run by the advice engine, by "take the highest GIH WR"
// and at random, three packs of 14 passed left, right, left. Each final pool is scored by the
// mean GIH WR of its best 23 playables in its best two colours, less a penalty for a curve that
// cannot be cast. The engine earns its keep only if its seats beat the greedy ones.
//
// PELLWYN_SIM_DRAFTS sets the number of drafts (default 1000).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "advice/analysis.h"
#include "advice/fixture_set.h"  // tests/advice: the invented set

namespace {

using namespace pellwyn::advice;
using pellwyn::advice::testing::booster;
using pellwyn::advice::testing::fixture_set;
using pellwyn::advice::testing::names_of;

enum class Kind { Engine, Greedy, Random };
constexpr int SEATS = 8;
constexpr int PACKS = 3;
constexpr int PACK_SIZE = 14;
constexpr std::array<Kind, SEATS> TABLE = {Kind::Engine, Kind::Engine, Kind::Engine, Kind::Greedy,
                                           Kind::Greedy, Kind::Greedy, Kind::Random, Kind::Random};

struct Seat {
  Kind kind;
  std::vector<const CardInfo*> pool;
  std::vector<SeenPack> seen;
};

double win_rate(const CardInfo& c, const SetData& set) { return c.gih_wr.value_or(set.mean); }

size_t choose(Seat& seat, const std::vector<const CardInfo*>& pack, int pack_number, int pick,
              std::mt19937& rng, const SetData& set) {
  seat.seen.push_back({pack_number, pick, names_of(pack)});
  if (seat.kind == Kind::Random) return rng() % pack.size();
  if (seat.kind == Kind::Greedy) {
    return static_cast<size_t>(
        std::max_element(pack.begin(), pack.end(),
                         [&](auto* a, auto* b) { return win_rate(*a, set) < win_rate(*b, set); }) -
        pack.begin());
  }
  AnalyzeRequest r;
  r.pack_number = pack_number;
  r.pick_number = pick;
  r.pack = names_of(pack);
  r.pool = names_of(seat.pool);
  const size_t from = seat.seen.size() > 24 ? seat.seen.size() - 24 : 0;
  r.seen.assign(seat.seen.begin() + static_cast<std::ptrdiff_t>(from), seat.seen.end());
  const std::string best = analyze(r, set).best;
  for (size_t i = 0; i < pack.size(); ++i)
    if (pack[i]->name == best) return i;
  return 0;
}

// The deck's strength in percentage points of GIH WR: the best two colours' 23 best playables
// (an empty slot counts as a card two deviations below the set's mean), less a point for each
// two-drop short of four, half a point per creature short of 13, a point per card of five mana
// or more past five.
double deck_score(const std::vector<const CardInfo*>& pool, const SetData& set) {
  double best = -1e9;
  for (int a = 0; a < 5; ++a)
    for (int b = a + 1; b < 5; ++b) {
      std::vector<const CardInfo*> cards;
      for (const CardInfo* c : pool)
        if (!c->traits.land && inside(c->colours, bit(a) | bit(b))) cards.push_back(c);
      std::sort(cards.begin(), cards.end(),
                [&](auto* x, auto* y) { return win_rate(*x, set) > win_rate(*y, set); });
      if (cards.size() > 23) cards.resize(23);
      double sum = 0;
      int twos = 0, creatures = 0, five_up = 0;
      for (const CardInfo* c : cards) {
        sum += win_rate(*c, set);
        twos += c->traits.mana_value == 2;
        creatures += c->traits.creature;
        five_up += c->traits.mana_value >= 5;
      }
      sum += (23 - static_cast<double>(cards.size())) * (set.mean - 2 * set.spread);
      const double penalty = 1.0 * std::max(0, 4 - twos) + 0.5 * std::max(0, 13 - creatures) +
                             1.0 * std::max(0, five_up - 5);
      best = std::max(best, 100 * sum / 23 - penalty);
    }
  return best;
}

struct Result {
  double engine = 0, greedy = 0, random = 0;
};

Result draft(std::mt19937& rng, const SetData& set) {
  std::array<Seat, SEATS> seats;
  std::array<Kind, SEATS> kinds = TABLE;
  std::shuffle(kinds.begin(), kinds.end(), rng);
  for (int s = 0; s < SEATS; ++s)
    seats[static_cast<size_t>(s)].kind = kinds[static_cast<size_t>(s)];
  for (int p = 1; p <= PACKS; ++p) {
    std::array<std::vector<const CardInfo*>, SEATS> packs;
    for (auto& pack : packs) pack = booster(rng);
    for (int pick = 1; pick <= PACK_SIZE; ++pick) {
      for (size_t s = 0; s < SEATS; ++s) {
        auto& pack = packs[s];
        const size_t at = choose(seats[s], pack, p, pick, rng, set);
        seats[s].pool.push_back(pack[at]);
        pack.erase(pack.begin() + static_cast<std::ptrdiff_t>(at));
      }
      if (p == 2)
        std::rotate(packs.begin(), packs.begin() + 1, packs.end());
      else
        std::rotate(packs.rbegin(), packs.rbegin() + 1, packs.rend());
    }
  }
  Result r;
  for (const Seat& seat : seats) {
    const double score = deck_score(seat.pool, set);
    (seat.kind == Kind::Engine   ? r.engine
     : seat.kind == Kind::Greedy ? r.greedy
                                 : r.random) += score;
  }
  r.engine /= 3;
  r.greedy /= 3;
  r.random /= 2;
  return r;
}

void BM_SimulatedDrafts(benchmark::State& state) {
  const SetData& set = fixture_set();
  const char* env = std::getenv("PELLWYN_SIM_DRAFTS");
  const int drafts = env ? std::max(1, std::atoi(env)) : 1000;
  for (auto _ : state) {
    std::mt19937 rng(2027);
    Result sum;
    double margin_sum = 0, margin_squares = 0;
    int engine_ahead = 0;
    for (int d = 0; d < drafts; ++d) {
      const Result r = draft(rng, set);
      sum.engine += r.engine;
      sum.greedy += r.greedy;
      sum.random += r.random;
      const double margin = r.engine - r.greedy;
      margin_sum += margin;
      margin_squares += margin * margin;
      engine_ahead += margin > 0;
    }
    const double mean = margin_sum / drafts;
    const double sd = std::sqrt(std::max(0.0, margin_squares / drafts - mean * mean));
    state.counters["engine"] = sum.engine / drafts;
    state.counters["greedy"] = sum.greedy / drafts;
    state.counters["random"] = sum.random / drafts;
    state.counters["margin"] = mean;
    state.counters["margin_sd"] = sd;
    state.counters["engine_ahead"] = static_cast<double>(engine_ahead) / drafts;
    std::printf(
        "%d drafts: engine %.2f, greedy %.2f, random %.2f; engine - greedy %+.2f points "
        "(sd %.2f per draft, standard error %.3f); engine ahead in %.0f%% of drafts\n",
        drafts, sum.engine / drafts, sum.greedy / drafts, sum.random / drafts, mean, sd,
        sd / std::sqrt(drafts), 100.0 * engine_ahead / drafts);
  }
}
BENCHMARK(BM_SimulatedDrafts)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
