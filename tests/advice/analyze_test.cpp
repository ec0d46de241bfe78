/*
 * Runs analyze() on packs and pools drawn from the fixture card set and checks the picks, lane,
 * table read, pool counts and wording it returns. Requests are filled in by hand, by request_for
 * for a single pack, or from seen_with_cut, which plays the upstream seats of a draft. The random
 * drafts start from fixed seeds, so that a failure can be repeated. Where a result depends on
 * which cards turn up, a test counts over many drafts and bounds the total instead of judging each
 * draft.
 */
#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "advice/analysis.h"
#include "fixture_set.h"

namespace pellwyn::advice {
namespace {

using testing::booster;
using testing::cards_where;
using testing::fixture_set;
using testing::names_of;

// The pointer leads into `a.picks`, so the Analysis must outlive it. An absent name gives null,
// which the callers here dereference unchecked: they ask only for cards of the pack they sent.
// With duplicate names the first entry is returned.
const PickVerdict* verdict(const Analysis& a, const std::string& name) {
  for (const PickVerdict& p : a.picks)
    if (p.name == name) return &p;
  return nullptr;
}

// The pack goes in twice, as the current pack and as the one seen at this pack and pick, so the
// two agree. A test that changes `r.pack` afterwards leaves the seen copy as it was.
AnalyzeRequest request_for(int pack, int pick, const std::vector<const CardInfo*>& cards) {
  AnalyzeRequest r;
  r.pack_number = pack;
  r.pick_number = pick;
  r.pack = names_of(cards);
  r.seen.push_back({pack, pick, r.pack});
  return r;
}

TEST(Analyze, FirstPickWithNoPoolTakesTheHighestValueCard) {
  std::mt19937 rng(1);
  for (int round = 0; round < 40; ++round) {
    const auto pack = booster(rng);
    const Analysis a = analyze(request_for(1, 1, pack), fixture_set());
    // max_element returns the first of equal values, so on a tie the expected card is the one that
    // comes earlier in the pack.
    const CardInfo* top = *std::max_element(pack.begin(), pack.end(),
                                            [](auto* x, auto* y) { return x->value < y->value; });
    EXPECT_EQ(a.best, top->name) << "round " << round;
    EXPECT_EQ(a.lane.commitment, "open");
    EXPECT_EQ(a.picks.size(), pack.size());
    EXPECT_EQ(a.picks.front().name, a.best);
    EXPECT_NE(a.runner_up, a.best);
  }
}

// A pool of 30 white and black playables, as a drafter firmly in WB holds in pack 3.
std::vector<std::string> firm_wb_pool() {
  // The test for a non-zero colour mask keeps colourless cards out of the pool.
  const auto wb = cards_where([](const CardInfo& c) {
    return !c.traits.land && c.colours && inside(c.colours, bit(0) | bit(2)) && c.value > -0.8;
  });
  std::vector<std::string> pool;
  // Picks are spaced evenly over the list instead of taken from its front: with 90 matches the
  // indices are 0, 3, 6 and so on up to 87. With fewer than 30 matches the pool is shorter and
  // repeats cards.
  for (size_t i = 0; i < 30 && i < wb.size(); ++i) pool.push_back(wb[i * wb.size() / 30]->name);
  return pool;
}

TEST(Analyze, LateInPackThreeAFirmPoolNeverTakesAnOffColourCardOverASimilarOnColourOne) {
  const auto pool = firm_wb_pool();
  const Colours wb = bit(0) | bit(2);
  std::mt19937 rng(3);
  int checked = 0;
  for (int round = 0; round < 60; ++round) {
    // Rounds cycle through picks 4 to 10, and the pack is cut to match: 11 cards at pick 4, 5
    // cards at pick 10.
    const int pick = 4 + round % 7;
    auto pack = booster(rng);
    pack.resize(static_cast<size_t>(15 - pick));
    AnalyzeRequest r = request_for(3, pick, pack);
    r.pool = pool;
    const Analysis a = analyze(r, fixture_set());
    ASSERT_EQ(a.lane.commitment, "committed");
    ASSERT_EQ(a.lane.colours, wb);
    for (const CardInfo* off : pack) {
      if (off->traits.land || !off->colours || inside(off->colours, wb)) continue;
      for (const CardInfo* on : pack) {
        // A card counts as similar when it is at most 0.75 below the off-colour one: against a
        // value of 1.0, a card at 0.25 is compared and one at 0.2 is skipped. Stronger on-colour
        // cards are compared too.
        if (on->traits.land || !inside(on->colours, wb) || on->value < off->value - 0.75) continue;
        ++checked;
        EXPECT_GT(verdict(a, on->name)->score, verdict(a, off->name)->score)
            << on->name << " (" << on->value << ") vs off-colour " << off->name << " ("
            << off->value << ")";
      }
    }
    // An off-colour best pick is still allowed when nothing similar is on colour, but it has to
    // come with a warning.
    const CardInfo* best = fixture_set().find(a.best);
    if (best->colours && !inside(best->colours, wb)) {
      EXPECT_FALSE(a.warning.empty());
    }
  }
  // The comparisons sit behind filters, so without this count the test could pass having compared
  // nothing.
  EXPECT_GT(checked, 50);
}

// Seen packs of pack 1 up to `picks`, each a fresh booster that the seats upstream drafted from:
// the `cutters` seats nearest to us take the best card of `colour` while there is one, the
// others the best card.
std::vector<SeenPack> seen_with_cut(std::mt19937& rng, int colour, int cutters, int picks) {
  // At pick p the pack has lost p - 1 cards, and the farthest seat chose first. With two cutters,
  // pick 6 means seats 5, 4 and 3 take the best card, then seats 2 and 1 take the colour; the pack
  // of pick 1 is untouched. The order matters, since an earlier seat may take the colour's best
  // card before the cutters see it.
  std::vector<SeenPack> seen;
  for (int pick = 1; pick <= picks; ++pick) {
    auto pack = booster(rng);
    for (int seat = pick - 1; seat >= 1; --seat) {  // seat 1 passes to us
      auto by_value = [](auto* x, auto* y) { return x->value < y->value; };
      auto chosen = std::max_element(pack.begin(), pack.end(), by_value);
      if (seat <= cutters) {
        std::vector<const CardInfo*> own;
        for (auto* c : pack)
          if (c->colours & bit(colour)) own.push_back(c);
        if (!own.empty()) {
          // `own` is a separate list, so its best card has to be found again in `pack` to get an
          // iterator that erase accepts.
          const auto* pick_own = *std::max_element(own.begin(), own.end(), by_value);
          chosen = std::find(pack.begin(), pack.end(), pick_own);
        }
      }
      pack.erase(chosen);
    }
    seen.push_back({1, pick, names_of(pack)});
  }
  return seen;
}

// A read of five packs is a read of a few dozen cards: a colour can look thin by chance, so these
// hold over many drafts rather than in every one.
TEST(Analyze, AColourCutUpstreamReadsAsCutWithinSixPicks) {
  int read_cut = 0, false_cuts = 0;
  for (int colour = 0; colour < 5; ++colour) {
    int this_colour = 0;
    for (unsigned seed = 0; seed < 20; ++seed) {
      // The same 20 seeds serve each colour, so the five counts start from the same generator
      // states.
      std::mt19937 rng(100 + seed);
      AnalyzeRequest r;
      r.seen = seen_with_cut(rng, colour, 2, 6);
      r.pack = r.seen.back().names;
      r.pick_number = 6;
      const Analysis a = analyze(r, fixture_set());
      // A draft counts only if the table's tier and the lane's cut mask both report the colour.
      this_colour +=
          a.table.colours[static_cast<size_t>(colour)].tier == "cut" && (a.lane.cut & bit(colour));
      for (const TableColour& c : a.table.colours)
        false_cuts += c.colour != colour && c.tier == "cut";
    }
    // The floor for a single colour is looser than the overall one: five colours at 13 make 65,
    // short of the 75 asked for below.
    EXPECT_GE(this_colour, 13) << LETTERS[static_cast<size_t>(colour)];
    read_cut += this_colour;
  }
  EXPECT_GE(read_cut, 75);    // of 100 drafts with a colour cut
  EXPECT_LE(false_cuts, 20);  // of 400 reads of the other colours
}

TEST(Analyze, NoColourReadsCutWhenEverySeatTakesTheBestCard) {
  int false_cuts = 0;
  for (unsigned seed = 0; seed < 40; ++seed) {
    std::mt19937 rng(300 + seed);
    AnalyzeRequest r;
    // With no cutters the colour argument has no effect, and each seat takes the highest value.
    r.seen = seen_with_cut(rng, 0, 0, 6);
    r.pack = r.seen.back().names;
    r.pick_number = 6;
    for (const TableColour& c : analyze(r, fixture_set()).table.colours)
      false_cuts += c.tier == "cut";
  }
  EXPECT_LE(false_cuts, 20);  // of 200 colour reads
}

TEST(Analyze, EarlyPicksHaveNoTableRead) {
  std::mt19937 rng(5);
  AnalyzeRequest r;
  // Two packs are seen and only one card is missing, taken from the second by seat 1, so even a
  // cutting neighbour must leave the tiers unknown.
  r.seen = seen_with_cut(rng, 3, 2, 2);
  r.pack = r.seen.back().names;
  r.pick_number = 2;
  const Analysis a = analyze(r, fixture_set());
  for (const TableColour& c : a.table.colours) EXPECT_EQ(c.tier, "unknown");
  EXPECT_TRUE(a.colours_open.empty());
}

TEST(Analyze, NamesTheCardThatWillWheelAndTheCardsThatCameBack) {
  // Eight cards the table takes early, and a decent card it lets go late.
  auto early = cards_where([](const CardInfo& c) { return c.ata && *c.ata < 4 && !c.traits.land; });
  // The fixture must hold at least eight such cards, as resize would otherwise pad the list with
  // null pointers.
  early.resize(8);
  auto late =
      cards_where([](const CardInfo& c) { return c.ata && c.value >= 0 && !c.traits.land; });
  // Latest average pick first; the stable sort leaves ties in list order, so the chosen card stays
  // the same from run to run.
  std::stable_sort(late.begin(), late.end(), [](auto* x, auto* y) { return *x->ata > *y->ata; });
  auto junk = cards_where([](const CardInfo& c) { return c.value < -1.5 && !c.traits.basic; });
  std::vector<const CardInfo*> pack = early;
  pack.push_back(late.front());
  // The pack comes to 8 + 1 + 4 = 13 cards. Seen at pick 2, it is due back eight picks later, at
  // pick 10, with 5 cards left.
  pack.insert(pack.end(), junk.end() - 4, junk.end());
  AnalyzeRequest r = request_for(1, 2, pack);
  const Analysis a = analyze(r, fixture_set());
  EXPECT_EQ(a.table.wheels_at, 10);
  EXPECT_NE(a.summary.find(late.front()->name + " may come back at pick 10"), std::string::npos)
      << a.summary;
  EXPECT_NE(verdict(a, late.front()->name)->reason.find("likely wheels"), std::string::npos);
  EXPECT_EQ(verdict(a, a.best)->reason.find("likely wheels"), std::string::npos);

  // Pick 10 shows the same pack again: what is still in it came back.
  AnalyzeRequest back;
  back.pick_number = 10;
  // Both sightings carry the same pack number and share names, which is what lets the second be
  // matched to the first.
  back.seen = {{1, 2, names_of(pack)}, {1, 10, {late.front()->name, junk.back()->name}}};
  back.pack = back.seen.back().names;
  const Analysis b = analyze(back, fixture_set());
  // Takes the lowest colour bit of the card, so a mask of 0b01100 gives 2. The card must have a
  // colour: a zero mask would give 32, not a usable index.
  const int colour = std::countr_zero(static_cast<unsigned>(late.front()->colours));
  const auto& wheeled = b.table.colours[static_cast<size_t>(colour)].wheeled;
  EXPECT_NE(std::find(wheeled.begin(), wheeled.end(), late.front()->name), wheeled.end());
  EXPECT_EQ(b.table.wheels_at, 0);  // two cards left: this pack does not come round again
}

TEST(Analyze, PickTwoNamesTheSecondCardAndATwinForTwoCopies) {
  std::mt19937 rng(9);
  auto pack = booster(rng);
  AnalyzeRequest r = request_for(1, 1, pack);
  r.picks = 2;
  r.format = "PickTwoDraft";
  Analysis a = analyze(r, fixture_set());
  ASSERT_GE(a.picks.size(), 3u);
  EXPECT_EQ(a.second, a.picks[1].name);
  // Two cards are taken at once, so the runner-up is the third pick, not the second.
  EXPECT_EQ(a.runner_up, a.picks[2].name);
  EXPECT_NE(a.summary.find("Take " + a.best + " and " + a.second), std::string::npos);

  // A second copy of the best card now lies in the pack, so the pair to take is that card twice.
  r.pack.push_back(a.best);
  a = analyze(r, fixture_set());
  EXPECT_EQ(a.second, a.best);
  // The twin is still in the pack, yet a single pick must name no second card.
  r.picks = 1;
  r.format = "PremierDraft";
  EXPECT_EQ(analyze(r, fixture_set()).second, "");
}

TEST(Analyze, UnknownCardsAreGradedQuestionMarkAndListed) {
  std::mt19937 rng(11);
  AnalyzeRequest r = request_for(1, 3, booster(rng));
  r.pack.push_back("Unknown 12345");
  r.pool = {"Unknown 777"};
  const Analysis a = analyze(r, fixture_set());
  EXPECT_EQ(a.picks.back().name, "Unknown 12345");
  EXPECT_EQ(a.picks.back().grade, "?");
  // Unknown names from the pool come before those from the pack.
  EXPECT_EQ(a.unknown, (std::vector<std::string>{"Unknown 777", "Unknown 12345"}));

  AnalyzeRequest none;
  none.pack = {"Nothing", "Nothing Else"};
  const Analysis n = analyze(none, fixture_set());
  // With no known card to rank, the answer falls back on the first name in the pack.
  EXPECT_EQ(n.best, "Nothing");
  EXPECT_FALSE(n.summary.empty());
}

TEST(Analyze, TheLaneStaysOpenUntilThePoolReallyLeans) {
  // Five strong cards in five colours: no lane.
  std::vector<std::string> spread;
  for (int c = 0; c < 5; ++c)
    spread.push_back(
        cards_where([&](const CardInfo& x) { return x.colours == bit(c); }).front()->name);
  std::mt19937 rng(13);
  AnalyzeRequest r = request_for(1, 6, booster(rng));
  r.pool = spread;
  EXPECT_EQ(analyze(r, fixture_set()).lane.commitment, "open");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(analyze(r, fixture_set()).deck_direction.rfind("Open", 0), 0u);

  r.pool = firm_wb_pool();
  r.pack_number = 3;
  r.pack.resize(9);
  const Analysis a = analyze(r, fixture_set());
  EXPECT_EQ(a.lane.commitment, "committed");
  EXPECT_EQ(a.lane.colours, bit(0) | bit(2));
  EXPECT_EQ(a.deck_direction, "Committed WB");
  EXPECT_EQ(a.pool.playables, 30);
  // 42 picks less the 30 in the pool; the other tests count the same way, with 42 - 4 = 38 and 42
  // - 36 = 6.
  EXPECT_EQ(a.pool.cards_left, 12);
}

TEST(Analyze, ThePoolCountsItsRolesAndCurve) {
  const auto& set = fixture_set();
  const CardInfo* removal = cards_where([](const CardInfo& c) {
                              return c.traits.removal && c.colours == bit(2);
                            }).front();
  const CardInfo* two =
      cards_where([](const CardInfo& c) {
        return c.traits.creature && c.traits.mana_value == 2 && c.colours == bit(0);
      }).front();
  const CardInfo* dual =
      cards_where([](const CardInfo& c) { return c.traits.land && c.traits.fixing; }).front();
  AnalyzeRequest r;
  r.pack = {removal->name};
  // The two-drop is listed twice to show that copies count one by one: two creatures, and three
  // playables with the removal spell, while the dual land counts only as fixing.
  r.pool = {removal->name, two->name, two->name, dual->name};
  const Analysis a = analyze(r, set);
  EXPECT_EQ(a.pool.playables, 3);
  EXPECT_EQ(a.pool.removal, 1);
  EXPECT_EQ(a.pool.creatures, 2);
  EXPECT_EQ(a.pool.fixing, 1);
  // Index 1 holds the cards of mana value 2. The comparison adds one if the removal card found in
  // the fixture also costs two.
  EXPECT_EQ(a.pool.curve[1], 2 + (removal->traits.mana_value == 2));
  EXPECT_EQ(a.pool.cards_left, 38);
  EXPECT_TRUE(a.pool.short_on.empty());  // four picks in, nothing is short yet
}

// The client calls the engine directly when the service is out of reach, without the service's
// request checks in front of it.
TEST(Analyze, AnEmptyPackGivesAnEmptyAnswer) {
  AnalyzeRequest r;
  r.pool = {"Plains"};
  const Analysis a = analyze(r, fixture_set());
  EXPECT_TRUE(a.picks.empty());
  EXPECT_EQ(a.best, "");
  EXPECT_EQ(a.runner_up, "");
}

// The pool has ten white or black cards, none a creature, and 26 weak cards outside those colours.
// That makes 36 picks with too few playables, no creatures and so no two-drops.
TEST(Analyze, AThinPoolLateInTheDraftSaysWhatItLacks) {
  const auto wb = cards_where([](const CardInfo& c) {
    return c.colours && inside(c.colours, bit(0) | bit(2)) && !c.traits.land && !c.traits.creature;
  });
  const auto chaff = cards_where([](const CardInfo& c) {
    return c.value < -0.5 && !c.traits.basic && !inside(c.colours, bit(0) | bit(2));
  });
  ASSERT_GE(wb.size(), 10u);
  ASSERT_GE(chaff.size(), 20u);
  AnalyzeRequest r;
  r.pack_number = 3;
  r.pick_number = 9;
  r.pack = {wb[0]->name, chaff[0]->name};
  for (size_t i = 0; i < 10; ++i) r.pool.push_back(wb[i]->name);
  // The modulo lets a short list fill 26 places: with the minimum of 20 cards, the last six repeat
  // the first six.
  for (size_t i = 0; i < 26; ++i) r.pool.push_back(chaff[i % chaff.size()]->name);
  const Analysis a = analyze(r, fixture_set());
  EXPECT_EQ(a.pool.short_on, (std::vector<std::string>{"playables", "creatures", "two-drops"}));
  EXPECT_EQ(a.lane.hole, "Need playables, creatures and two-drops");
  EXPECT_EQ(a.warning, "Only 10 playables with 6 picks left.");
}

}  // namespace
}  // namespace pellwyn::advice
