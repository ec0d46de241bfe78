/*
 * Tries each pair of the five colours on the pool, scores the spell list each pair gives and keeps
 * the best, then turns that list into a full deck. Cards are handled as pointers into the SetData
 * throughout, so two copies of a card are the same pointer twice. The steps in build_deck depend
 * on their order: the splash changes the spell list, the spell list decides the colours and lands,
 * and the basics fill what is left. The reasoning text comes last because it reads the finished
 * deck.
 */
#include "advice/deck.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <map>

#include "advice/draft_p.h"

namespace pellwyn::advice {

namespace {

// A curve a Limited deck can cast: few cards at five mana and up, a body of creatures.
constexpr int MAX_FIVE_UP = 5;
// A card at six mana or more counts against both limits, so with two of them taken only three
// five-mana cards still fit.
constexpr int MAX_SIX_UP = 2;
// A target, not a guarantee: choose_spells trades towards it and charges the score for each
// creature missing, but a pool short of creatures still gives a deck.
constexpr int MIN_CREATURES = 13;
constexpr int MAX_NONBASIC_LANDS = 3;
// A splash is for a strong card, with a way to make its colour.
constexpr double SPLASH_VALUE = 1.0;
constexpr int MAX_SPLASH = 2;

// A candidate deck's spells for one colour pair. The pointers are not owned and stay valid only as
// long as the SetData they came from.
struct Build {
  Colours main = 0;
  std::vector<const CardInfo*> spells;
  // Used to compare pairs over the same pool. add_splash changes the spells without updating it,
  // so it has no use after the pair is chosen.
  double score = 0;
};

int creatures_in(const std::vector<const CardInfo*>& cards) {
  return static_cast<int>(std::count_if(cards.begin(), cards.end(),
                                        [](const CardInfo* c) { return c->traits.creature; }));
}

// The best 23 of the pool's spells inside `main`, by value, bent towards a castable curve and
// enough creatures; a pair that cannot fill 23 slots pays for every empty one.
Build choose_spells(const std::vector<const CardInfo*>& pool, Colours main) {
  Build b;
  b.main = main;
  std::vector<const CardInfo*> eligible;
  for (const CardInfo* c : pool)
    if (!c->traits.land && inside(c->colours, main)) eligible.push_back(c);
  // The stable sort leaves cards of equal value in pool order, so the same pool gives the same
  // deck each time.
  std::stable_sort(eligible.begin(), eligible.end(),
                   [](const CardInfo* x, const CardInfo* y) { return x->value > y->value; });
  // Filled while walking the sorted cards, so it is in falling value too: its front is the best
  // card left out, and the first creature in it is the best creature left out.
  std::vector<const CardInfo*> skipped;
  int five_up = 0, six_up = 0;
  for (const CardInfo* c : eligible) {
    if (static_cast<int>(b.spells.size()) >= SPELLS) {
      skipped.push_back(c);
      continue;
    }
    const int mv = c->traits.mana_value;
    // A six-mana card is refused when either limit is reached: with five cards at five and up
    // already in, it is skipped even if none of them costs six.
    if ((mv >= 5 && five_up >= MAX_FIVE_UP) || (mv >= 6 && six_up >= MAX_SIX_UP)) {
      skipped.push_back(c);
      continue;
    }
    five_up += mv >= 5;
    six_up += mv >= 6;
    b.spells.push_back(c);
  }
  // Short of cards: the curve gives way before a slot stays empty.
  while (static_cast<int>(b.spells.size()) < SPELLS && !skipped.empty()) {
    // If slots are still open here, the skipped cards are just those the curve limits turned away,
    // since the other reason to skip needs a full list.
    b.spells.push_back(skipped.front());
    skipped.erase(skipped.begin());
  }
  // Too few creatures: trade the weakest non-creature, non-removal spell for the best creature
  // left out, while the creature is not much worse.
  while (creatures_in(b.spells) < MIN_CREATURES) {
    auto out = std::find_if(b.spells.rbegin(), b.spells.rend(), [](const CardInfo* c) {
      return !c->traits.creature && !c->traits.removal;
    });
    auto in = std::find_if(skipped.begin(), skipped.end(),
                           [](const CardInfo* c) { return c->traits.creature; });
    // Stops when there is nothing to trade or the creature is more than 1.0 worse: a spell at 0.9
    // gives way to a creature at 0.1 but not to one at -0.2. Each trade adds one creature, so the
    // loop ends.
    if (out == b.spells.rend() || in == skipped.end() || (*out)->value - (*in)->value > 1.0) break;
    // The traded spell lands in skipped, where the next search passes over it because it is not a
    // creature.
    std::swap(*out, *in);
    std::stable_sort(b.spells.begin(), b.spells.end(),
                     [](const CardInfo* x, const CardInfo* y) { return x->value > y->value; });
  }
  int twos = 0;
  for (const CardInfo* c : b.spells) {
    b.score += c->value;
    twos += c->traits.mana_value == 2;
  }
  // With 21 spells, one two-drop and 11 creatures, the score loses 4.0 for empty slots, 0.8 for
  // two-drops and 0.6 for creatures, 5.4 in all.
  b.score -= 2.0 * (SPELLS - static_cast<int>(b.spells.size()));
  b.score -=
      0.4 * std::max(0, 3 - twos) + 0.3 * std::max(0, MIN_CREATURES - creatures_in(b.spells));
  return b;
}

// Strong cards of one colour outside the pair, light on that colour, when the pool can make it.
Colours add_splash(Build& b, const std::vector<const CardInfo*>& pool) {
  // Fixing lands go into the deck with a splash; a mana rock only counts when it made the deck.
  std::array<int, 5> sources{};
  for (const CardInfo* c : pool) {
    const bool in_deck =
        c->traits.land || std::find(b.spells.begin(), b.spells.end(), c) != b.spells.end();
    if (c->traits.fixing && in_deck)
      for (int i = 0; i < 5; ++i)
        sources[static_cast<size_t>(i)] += (c->traits.produces & bit(i)) != 0;
  }
  std::vector<const CardInfo*> wanted;
  for (const CardInfo* c : pool) {
    // The colours the main pair does not cover. A gold card sharing one main colour can qualify,
    // as its extra part is a single colour; a card with no extra colour needs no splash and is
    // passed over.
    const Colours extra = c->colours & ~b.main;
    if (c->traits.land || c->value < SPLASH_VALUE || colour_count(extra) != 1) continue;
    // Exactly one bit is set after the test above, so this is an index from 0 to 4. With no bit
    // set it would run past the arrays.
    const int i = std::countr_zero(static_cast<unsigned>(extra));
    if (sources[static_cast<size_t>(i)] == 0 || c->traits.pips[static_cast<size_t>(i)] > 1)
      continue;
    wanted.push_back(c);
  }
  std::stable_sort(wanted.begin(), wanted.end(),
                   [](const CardInfo* x, const CardInfo* y) { return x->value > y->value; });
  Colours splash = 0;
  int taken = 0;
  for (const CardInfo* c : wanted) {
    const Colours extra = c->colours & ~b.main;
    // The first card taken fixes the splash colour, and later cards of another colour are passed
    // over. The empty test protects the call to back() below.
    if (taken >= MAX_SPLASH || (splash && extra != splash) || b.spells.empty()) continue;
    // In a full deck a splash card must beat the last spell by at least 0.5, so against one at 0.7
    // it needs 1.2. With open slots it goes in and nothing is removed.
    if (c->value < b.spells.back()->value + 0.5 && static_cast<int>(b.spells.size()) >= SPELLS)
      continue;
    if (static_cast<int>(b.spells.size()) >= SPELLS) b.spells.pop_back();
    b.spells.push_back(c);
    std::stable_sort(b.spells.begin(), b.spells.end(),
                     [](const CardInfo* x, const CardInfo* y) { return x->value > y->value; });
    splash = extra;
    ++taken;
  }
  return splash;
}

// Basic lands in proportion to the coloured symbols the spells ask for (largest remainder).
std::array<int, 5> split_basics(const std::vector<const CardInfo*>& spells, Colours main,
                                Colours splash, int count, int splash_sources) {
  // The result adds up to the count passed in. With a splash, count must be at least 1, because
  // std::clamp needs its upper bound no lower than its lower one.
  std::array<int, 5> out{};
  std::array<double, 5> pips{};
  double total = 0;
  for (const CardInfo* c : spells)
    for (int i = 0; i < 5; ++i)
      if ((main | splash) & bit(i)) {
        pips[static_cast<size_t>(i)] += c->traits.pips[static_cast<size_t>(i)];
        total += c->traits.pips[static_cast<size_t>(i)];
      }
  if (splash) {
    // Three sources of a splashed colour, counting the fixing that brought it in.
    const int i = std::countr_zero(static_cast<unsigned>(splash));
    // No sources gives three basics, two give one, and even five still give one, because the lower
    // bound is 1.
    out[static_cast<size_t>(i)] = std::clamp(3 - splash_sources, 1, count);
    count -= out[static_cast<size_t>(i)];
    // Taking the splash symbols out leaves the remaining basics to be shared among the main
    // colours alone.
    total -= pips[static_cast<size_t>(i)];
    pips[static_cast<size_t>(i)] = 0;
  }
  if (total <= 0) {  // colourless spells only: split evenly over the main colours
    for (int i = 0; i < 5; ++i) pips[static_cast<size_t>(i)] = (main & bit(i)) ? 1 : 0;
    total = std::max(1, colour_count(main));
    if (!main) pips[0] = total = 1;
  }
  std::array<double, 5> remainder{};
  int given = 0;
  for (size_t i = 0; i < 5; ++i) {
    // For 17 lands and 12 against 8 symbols the shares are 10.2 and 6.8. Rounding down gives 10
    // and 6, and the land left over goes to the larger remainder, making 10 and 7.
    const double share = count * pips[i] / total;
    out[i] += static_cast<int>(std::floor(share));
    given += static_cast<int>(std::floor(share));
    // A remainder of -1 keeps a colour with no symbols from being handed a leftover land.
    remainder[i] = pips[i] > 0 ? share - std::floor(share) : -1;
  }
  for (; given < count; ++given) {
    const auto most = static_cast<size_t>(std::max_element(remainder.begin(), remainder.end()) -
                                          remainder.begin());
    ++out[most];
    remainder[most] = -1;
    // Once each remainder is used up, the colours with symbols become eligible again, so the loop
    // can go on until count is reached.
    if (*std::max_element(remainder.begin(), remainder.end()) < 0)
      for (size_t i = 0; i < 5; ++i) remainder[i] = pips[i] > 0 ? 0 : -1;
  }
  return out;
}

// Reads the deck's colours, splash and basics, so those must be set before the call.
std::string reasoning_of(const Deck& deck, const std::vector<const CardInfo*>& spells,
                         const std::vector<const CardInfo*>& lands, const SetData& set) {
  int creatures = 0, removal = 0, rated = 0;
  double rate = 0;
  std::array<int, 6> curve{};
  for (const CardInfo* c : spells) {
    creatures += c->traits.creature;
    removal += c->traits.removal;
    // Costs of 0 and 1 share the first slot, and 6 or more share the last.
    curve[static_cast<size_t>(std::clamp(c->traits.mana_value, 1, 6) - 1)] += 1;
    if (c->rated) {
      // make_set marks a card as rated only when gih_wr holds a value, so it can be read here
      // without a test.
      rate += *c->gih_wr;
      ++rated;
    }
  }
  std::string text = deck.colours ? letters(deck.colours) + " (" + colour_words(deck.colours) + ")"
                                  : std::string("Colourless");
  text += " has the pool's strongest " + std::to_string(spells.size()) + " spells";
  if (rated > 0) {
    char mean[64];
    std::snprintf(mean, sizeof mean, " (mean GIH WR %.1f%%, set average %.1f%%)",
                  100 * rate / rated, 100 * set.mean);
    text += mean;
  }
  text += ": " + std::to_string(creatures) + " creatures, " + std::to_string(removal) +
          " removal, curve ";
  text += std::to_string(curve[0]);
  for (size_t i = 1; i < curve.size(); ++i) {
    text += '/';
    text += std::to_string(curve[i]);
  }
  text += ".";
  if (deck.splash) {
    std::string names;
    for (const CardInfo* c : spells)
      if (c->colours & deck.splash) {
        if (!names.empty()) names += " and ";
        names += c->name;
      }
    text += " Splash " + colour_words(deck.splash) + " for " + names + ", with the pool's fixing.";
  }
  std::string basics;
  for (size_t i = 0; i < 5; ++i) {
    if (deck.basics[i] == 0) continue;
    if (!basics.empty()) basics += ", ";
    basics += std::to_string(deck.basics[i]);
    basics += ' ';
    basics += LETTERS[i];
  }
  text += " Lands: " + basics;
  if (!lands.empty()) text += " and " + std::to_string(lands.size()) + " non-basic";
  text += ", split by the spells' mana symbols.";
  if (static_cast<int>(spells.size()) < SPELLS)
    text += " The pool has too few playables in these colours; basic lands fill the deck.";
  return text;
}

}  // namespace

int Deck::size() const {
  int n = 0;
  for (const DeckCard& c : cards) n += c.count;
  for (int b : basics) n += b;
  return n;
}

// Names the set does not hold, and basic lands, are dropped. An empty pool still gives 40 cards:
// each pair scores the same, the first is kept, and its two colours get 20 basics each.
Deck build_deck(const DeckRequest& request, const SetData& set) {
  std::vector<const CardInfo*> pool;
  for (const std::string& name : request.pool)
    if (const CardInfo* c = set.find(name); c && !c->traits.basic) pool.push_back(c);

  Build best;
  // Scores can be negative, so the first build must be taken whatever it scores; compared with the
  // initial 0 it could lose. On a tie the earlier pair stays.
  bool first = true;
  for (int i = 0; i < 5; ++i)
    for (int j = i + 1; j < 5; ++j) {
      Build b = choose_spells(pool, bit(i) | bit(j));
      if (first || b.score > best.score) best = std::move(b);
      first = false;
    }
  Deck deck;
  deck.splash = add_splash(best, pool);
  // Only colours the chosen spells use are kept, so a pair may end as one colour or none. The mask
  // leaves out the splash colour.
  for (const CardInfo* c : best.spells) deck.colours |= c->colours & best.main;

  // Non-basic lands that make the deck's colours take the place of basics.
  std::vector<const CardInfo*> lands;
  int splash_sources = 0;
  for (const CardInfo* c : pool) {
    if (!c->traits.land || static_cast<int>(lands.size()) >= MAX_NONBASIC_LANDS) continue;
    const Colours makes = c->traits.produces;
    const bool helps_splash = deck.splash && (makes & deck.splash);
    // A land must make two main colours, or one main colour and the splash. In a white-blue deck
    // splashing black, white-black qualifies but blue-red does not. Lands are taken in pool order
    // until the limit.
    if ((makes & best.main) && (helps_splash || colour_count(makes & best.main) >= 2))
      lands.push_back(c);
  }
  for (const CardInfo* c : pool)
    if (c->traits.fixing && (c->traits.produces & deck.splash) &&
        (std::find(lands.begin(), lands.end(), c) != lands.end() ||
         std::find(best.spells.begin(), best.spells.end(), c) != best.spells.end()))
      ++splash_sources;

  // At most 23 spells and 3 lands are in by now, so at least 14 basics remain, which meets what
  // split_basics needs.
  const int basic_count = DECK_SIZE - static_cast<int>(best.spells.size() + lands.size());
  deck.basics = split_basics(best.spells, best.main, deck.splash, basic_count, splash_sources);

  std::vector<const CardInfo*> all = best.spells;
  all.insert(all.end(), lands.begin(), lands.end());
  for (const CardInfo* c : all) {
    // Copies of a card are merged into one entry with a count, so cards has one entry per name.
    auto same = std::find_if(deck.cards.begin(), deck.cards.end(),
                             [&](const DeckCard& d) { return d.name == c->name; });
    if (same != deck.cards.end())
      ++same->count;
    else
      deck.cards.push_back({c->name, 1});
  }
  deck.reasoning = reasoning_of(deck, best.spells, lands, set);
  return deck;
}

}  // namespace pellwyn::advice
