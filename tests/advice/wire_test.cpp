// The engine's answers read back by the client's own parsers: what the panel and the deck
// window show must be exactly what the engine decided.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <random>

#include "advice/analysis.h"
#include "advice/deck.h"
#include "data/catalog.h"
#include "draft/advice.h"
#include "draft/deck_plan.h"
#include "draft/session.h"
#include "fixture_set.h"

namespace pellwyn::advice {
namespace {

using testing::booster;
using testing::cards_where;
using testing::fixture_set;
using testing::names_of;

// Splits a colour mask into one-letter strings, the shape in which the session holds contested and
// cut colours.
std::vector<std::string> letter_list(Colours colours) {
  std::vector<std::string> out;
  for (char c : letters(colours)) out.emplace_back(1, c);
  return out;
}

// A draft late in pack 1 with a committed pool and eight packs of reads behind it, one of which
// came back around, so that the answer's fields have something in them.
Analysis busy_analysis() {
  // The fixed seed gives the same packs on each run.
  std::mt19937 rng(21);
  AnalyzeRequest r;
  r.pack_number = 1;
  r.pick_number = 9;
  // Pick 1 keeps all 14 cards and pick 8 keeps 7. Boosters list the rare first and commons last,
  // so the cut removes commons.
  for (int pick = 1; pick <= 8; ++pick) {
    auto pack = booster(rng);
    pack.resize(static_cast<size_t>(15 - pick));
    r.seen.push_back({1, pick, names_of(pack)});
  }
  // Indexes 10 and 11 are commons of the first pack, seen again at pick 9. This entry must be
  // added before r.pack is taken from the last one.
  r.seen.push_back({1, 9, {r.seen[0].names[10], r.seen[0].names[11]}});
  r.pack = r.seen.back().names;
  // Testing c.colours for zero first keeps colourless cards out of the pool.
  const auto ub = cards_where(
      [](const CardInfo& c) { return c.colours && inside(c.colours, bit(1) | bit(2)); });
  // Taking every second card of the sorted blue-black list reads up to index 30, so the fixture
  // needs at least 31 such cards.
  for (size_t i = 0; i < 16; ++i) r.pool.push_back(ub[i * 2]->name);
  return analyze(r, fixture_set());
}

TEST(Wire, AnalysisReadsBackThroughTheClientsSession) {
  const Analysis a = busy_analysis();
  // Guards against an answer with nothing in it, for which the comparisons below would prove
  // little.
  ASSERT_FALSE(a.summary.empty());
  ASSERT_NE(a.table.colours[0].tier, "unknown");
  // Going through text rather than handing over the Json object tests the written form as well.
  const auto text = to_json(a).dump();
  const auto parsed = parse_json(text);
  ASSERT_TRUE(parsed);

  // Declared before the catalog so that the directory is removed only after the catalog is gone.
  QTemporaryDir dir;
  data::Catalog catalog({"http://127.0.0.1:9", "http://127.0.0.1:9", "http://127.0.0.1:9"},
                        dir.path().toStdString());
  draft::DraftSession session(catalog);
  session.set_analysis(*parsed);

  ASSERT_EQ(session.grades.size(), a.picks.size());
  for (const PickVerdict& p : a.picks) {
    // Grades are keyed by lower-case name; a missing key makes at throw, which fails the test.
    const auto& g = session.grades.at(QString::fromStdString(p.name).toLower().toStdString());
    EXPECT_EQ(g.grade, p.grade);
    EXPECT_EQ(g.reason, p.reason);
  }
  EXPECT_EQ(session.best_pick, a.best);
  EXPECT_EQ(session.second_pick, a.second);
  EXPECT_EQ(session.runner_up, a.runner_up);
  std::vector<std::string> open;
  for (char c : a.colours_open) open.emplace_back(1, c);
  EXPECT_EQ(session.colors_open, open);
  EXPECT_EQ(session.deck_direction, a.deck_direction);
  EXPECT_EQ(session.ai_summary, a.summary);
  EXPECT_EQ(session.ai_warning, a.warning);

  const draft::LaneRead& lane = session.lane;
  EXPECT_EQ(lane.commitment, a.lane.commitment);
  EXPECT_EQ(lane.colors, letters(a.lane.colours));
  EXPECT_EQ(lane.contested, letter_list(a.lane.contested));
  EXPECT_EQ(lane.cut, letter_list(a.lane.cut));
  EXPECT_EQ(lane.hole, a.lane.hole);
  EXPECT_EQ(lane.watch, a.lane.watch);

  const draft::TableRead& table = session.table;
  // Both sides list the colours in LETTERS order, so rows are compared index by index.
  ASSERT_EQ(table.colours.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(table.colours[i].colour, std::string(1, LETTERS[i]));
    EXPECT_DOUBLE_EQ(table.colours[i].score, a.table.colours[i].score);
    EXPECT_EQ(table.colours[i].tier, a.table.colours[i].tier);
    EXPECT_EQ(table.colours[i].late, a.table.colours[i].late);
    EXPECT_EQ(table.colours[i].wheeled, a.table.colours[i].wheeled);
  }
  EXPECT_EQ(table.from, a.table.from);
  // The session holds the pack as text, the engine as a number.
  EXPECT_EQ(table.pack, std::to_string(a.table.pack));
  // An absent wheels_at on the client's side must match 0 on the engine's.
  EXPECT_EQ(table.wheels_at.value_or(0), a.table.wheels_at);
  EXPECT_EQ(table.bots, a.table.bots);
  EXPECT_EQ(table.cuts, a.table.cuts);

  const draft::PoolRead& pool = session.pool_read;
  ASSERT_TRUE(pool.present);
  EXPECT_EQ(pool.playables, a.pool.playables);
  EXPECT_EQ(pool.target, a.pool.target);
  EXPECT_EQ(pool.creatures, a.pool.creatures);
  EXPECT_EQ(pool.removal, a.pool.removal);
  EXPECT_EQ(pool.cards_left, a.pool.cards_left);
  EXPECT_EQ(pool.tricks, a.pool.tricks);
  EXPECT_EQ(pool.fixing, a.pool.fixing);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(pool.curve[i], a.pool.curve[i]);
  EXPECT_EQ(pool.short_on, a.pool.short_on);
}

}  // namespace
}  // namespace pellwyn::advice
