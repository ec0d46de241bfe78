// Grading the pack: each card's value in the set, moved by how it fits this draft (its colours
// against the lane, what the table passes, what the pool lacks), then read as a letter grade on
// the same scale the set's own win rates use.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "advice/draft_p.h"
#include "data/card_rows.h"
#include "data/seventeenlands.h"

namespace pellwyn::advice {

namespace {

// One distinct card of the pack. A null card means the set lacks it: fit never runs on it, so its
// score stays 0.
struct Candidate {
  std::string name;
  const CardInfo* card = nullptr;
  int copies = 1;
  double score = 0;
  bool off_lane = false;  // needs a colour the lane has no room for
  bool likely_wheels = false;
  std::vector<std::string> notes;
};

// The match is exact, so the words fit asks for must be spelt just as the pool summary lists them.
bool short_on(const PoolSummary& pool, std::string_view what) {
  return std::find(pool.short_on.begin(), pool.short_on.end(), what) != pool.short_on.end();
}

// "some", "unknown" and other tiers move nothing.
double tier_bonus(const std::string& tier) {
  if (tier == "wide") return 0.2;
  if (tier == "open") return 0.1;
  if (tier == "thin") return -0.05;
  if (tier == "cut") return -0.2;
  return 0;
}

// How much this draft moves a card away from its value in the set.
void fit(Candidate& c, const Draft& d, const LaneState& lane, const TableRead& table,
         const PoolSummary& pool) {
  const CardInfo& card = *c.card;
  const double t = d.progress;
  const Colours colours = card.colours;
  double adjust = 0;
  if (card.traits.land) {
    // Lands take no colour penalty; one that fixes gains only once there is a lane to fix for.
    if (card.traits.fixing && lane.lane) adjust += 0.3 * t;
  } else if (lane.lane && colours) {
    // Off-lane colours first fill the room left up to two; the rest are beyond it. With a
    // one-colour lane, a card of two other colours has off 2, room 1, beyond 1; at strength 1 and
    // t 0.5 the penalty is 0.15 + 1.5 = 1.65.
    const int off = colour_count(colours & ~lane.lane);
    const int room = std::max(0, 2 - colour_count(lane.lane));
    const int beyond = std::max(0, off - room);
    // A colour the lane still has room for costs little; one past two colours costs more and
    // more as the draft runs out of picks to support it.
    double penalty = lane.strength * ((off - beyond) * 0.3 * t + beyond * (0.4 + 2.2 * t));
    float splash_pips = 0;
    for (int i = 0; i < 5; ++i)
      if (colours & ~lane.lane & bit(i)) splash_pips += card.traits.pips[static_cast<size_t>(i)];
    // A light splash, at most one pip outside the lane with fixing in the pool, keeps 60% of the
    // penalty: 1.65 becomes 0.99.
    if (beyond > 0 && pool.fixing > 0 && splash_pips <= 1) penalty *= 0.6;
    adjust -= penalty;
    c.off_lane = beyond > 0;
    if (beyond > 0)
      c.notes.push_back(colour_count(lane.lane) >= 2 ? "off your colours" : "a third colour");
    else if (off == 0 && lane.strength >= 1)
      c.notes.push_back("in your colours");
  } else if (lane.total > 0 && colours) {
    // Before there is a lane, the card's best-supported colour counts, not the sum, so extra
    // colours earn nothing more. With three cards pooled and a share of 0.6 this adds 0.25 * 0.6 *
    // 0.5 = 0.075. The check on lane.total keeps the division from being by zero.
    double share = 0;
    for (int i = 0; i < 5; ++i)
      if (colours & bit(i))
        share = std::max(share, lane.weight[static_cast<size_t>(i)] / lane.total);
    adjust += 0.25 * share * std::min(1.0, static_cast<double>(d.pool.size()) / 6);
  }

  // The tiers are averaged over the card's colours, and a strong lane halves their say: "wide"
  // with "thin" gives 0.15 / 2 = 0.075, or 0.0375 at strength 1. The table is indexed by colour,
  // so it must be empty or hold all five.
  if (colours && !table.colours.empty()) {
    double bonus = 0;
    for (int i = 0; i < 5; ++i)
      if (colours & bit(i)) bonus += tier_bonus(table.colours[static_cast<size_t>(i)].tier);
    adjust += bonus / colour_count(colours) * (1 - 0.5 * lane.strength);
  }

  // Without a main colour the card is tested against itself, so any nonland passes. Only the first
  // need that matches below counts: a removal creature earns 0.3, not 0.3 and 0.15.
  const bool on_colour = !card.traits.land && inside(colours, lane.main ? lane.main : colours);
  if (on_colour && t >= 0.25) {
    if (card.traits.removal && short_on(pool, "removal")) {
      adjust += 0.3;
      c.notes.push_back("you need removal");
    } else if (card.traits.creature && card.traits.mana_value == 2 && short_on(pool, "two-drops")) {
      adjust += 0.2;
      c.notes.push_back("fills your two-drops");
    } else if (card.traits.creature && short_on(pool, "creatures")) {
      adjust += 0.15;
      c.notes.push_back("you need creatures");
    }
  }
  // card.value itself stays unchanged, because the reason's wording and the warnings compare raw
  // power.
  c.score = card.value + adjust;
}

// Takes the raw value, not the adjusted score, so a card may read "Strong" beside a lower grade.
std::string power_word(double value) {
  if (value >= 2.0) return "Bomb";
  if (value >= 1.2) return "Top card";
  if (value >= 0.5) return "Strong";
  if (value >= -0.2) return "Playable";
  if (value >= PLAYABLE) return "Filler";
  return "Weak";
}

// The first match wins, so the order matters: a creature that is also removal reads as removal,
// and a fixing land must be tested before plain fixing.
std::string role_word(const Traits& t) {
  if (t.basic) return "basic land";
  if (t.removal) return "removal";
  if (t.land && t.fixing) return "dual land";
  if (t.fixing) return "fixing";
  if (t.trick) return "trick";
  if (t.creature && t.mana_value == 2) return "two-drop";
  if (t.land) return "land";
  return "";
}

std::string percent(double rate) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f%%", rate * 100);
  return text;
}

// Joins power, role, win rate and notes, as in "Strong removal (57.3% GIH WR); you need removal".
// likely_wheels has to be set before this is called.
std::string reason_of(const Candidate& c) {
  if (!c.card) return "Not in this set's card data";
  const CardInfo& card = *c.card;
  std::string reason = power_word(card.value);
  if (const std::string role = role_word(card.traits); !role.empty()) reason += " " + role;
  if (card.rated) {
    // A rated card must hold a win rate, since it is read here without a check.
    reason += " (" + percent(*card.gih_wr) + " GIH WR";
    if (card.games && *card.games < 500) reason += ", few games";
    reason += ")";
  } else if (!card.traits.basic) {
    reason += " (no 17lands data)";
  }
  for (const std::string& note : c.notes) reason += "; " + note;
  if (c.likely_wheels) reason += "; likely wheels";
  return reason;
}

// Of the cards we leave, the ones the next seats will not reach before the pack comes back.
void mark_wheelers(std::vector<Candidate>& cands, const Draft& d, int wheels_at) {
  if (wheels_at == 0) return;
  std::vector<Candidate*> left;
  // Relies on cands being sorted best first: the leading d.picks entries are the ones we take.
  for (size_t i = static_cast<size_t>(d.picks); i < cands.size(); ++i)
    if (cands[i].card) left.push_back(&cands[i]);
  std::stable_sort(left.begin(), left.end(), [](const Candidate* a, const Candidate* b) {
    return expected_pick(*a->card) < expected_pick(*b->card);
  });
  // With eight seats taking one card each, seven go before the pack returns, so entries from index
  // 7 on are expected back. Lands and weak cards still fill places in this order but are not
  // flagged.
  const size_t taken = static_cast<size_t>((d.seats - 1) * d.picks);
  for (size_t i = taken; i < left.size(); ++i)
    if (left[i]->card->value >= -0.5 && !left[i]->card->traits.land) left[i]->likely_wheels = true;
}

std::string colour_name(int i, bool capital) {
  std::string name(COLOUR_NAMES[static_cast<size_t>(i)]);
  // Upper and lower case lie 32 apart in ASCII; the names are stored in lower case.
  if (capital) name[0] = static_cast<char>(name[0] - 32);
  return name;
}

std::string lowered_first(std::string text) {
  // A text that starts with the abbreviation GIH keeps its capital.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && text.rfind("GIH", 0) != 0)
    text[0] = static_cast<char>(text[0] + 32);
  return text;
}

// Needs a known card in front, as top.card is dereferenced, and the picks, table, lane, pool and
// open colours already filled in.
void write_texts(Analysis& a, const std::vector<Candidate>& cands, const Draft& d,
                 const LaneState& lane) {
  if (lane.commitment == "open") {
    a.deck_direction = lane.main ? "Open (so far " + letters(lane.main) + ")" : "Open";
  } else {
    a.deck_direction =
        (lane.commitment == "committed" ? "Committed " : "Leaning ") + letters(lane.lane);
  }

  const Candidate& top = cands.front();
  a.summary = d.picks >= 2 && !a.second.empty()
                  ? "Take " + a.best + " and " + a.second + "."
                  : "Take " + a.best + ": " + lowered_first(reason_of(top)) + ".";
  Colours lane_cut = a.lane.cut & lane.lane;
  const auto wheeler = std::find_if(cands.begin(), cands.end(), [](const Candidate& c) {
    return c.likely_wheels && !c.off_lane && c.score >= 0;
  });
  // At most one remark follows the pick: a lane colour being cut, else a card that may wheel, else
  // the open colours. If two lane colours are cut, the lowest bit is named, so blue comes before
  // red.
  if (lane_cut) {
    a.summary += " " + colour_name(std::countr_zero(static_cast<unsigned>(lane_cut)), true) +
                 " is being cut from the " + a.table.from + "; keep a way out.";
  } else if (wheeler != cands.end()) {
    a.summary +=
        " " + wheeler->name + " may come back at pick " + std::to_string(a.table.wheels_at) + ".";
  } else if (!lane.lane && !a.colours_open.empty()) {
    // Passing through the bit set puts the letters in WUBRG order: "RW" reads "White and red".
    std::string open = colour_words(colours_of(a.colours_open));
    open[0] = static_cast<char>(open[0] - 32);
    a.summary += " " + open + (colour_count(colours_of(a.colours_open)) > 1 ? " look" : " looks") +
                 " open from the " + a.table.from + ".";
  }

  // The strongest card on raw power, when the lane pushed it down.
  const Candidate* strongest = &top;
  for (const Candidate& c : cands)
    if (c.card && c.card->value > strongest->card->value) strongest = &c;
  // Only the first warning that applies is given. The last one fires, for example, at 18 playables
  // with 4 picks left, as 22 is short of 23.
  if (top.off_lane && d.request->pack_number >= 3) {
    a.warning = top.name + " pulls you into a third colour this late.";
  } else if (strongest != &top && strongest->off_lane &&
             strongest->card->value - top.card->value >= 0.5) {
    a.warning = strongest->name + " is stronger but off your colours; take it only with fixing.";
  } else if (lane_cut) {
    a.warning = "Your " + colour_words(lane_cut) + " is being cut upstream.";
  } else if (!d.sealed && d.request->pack_number >= 3 &&
             a.pool.playables + a.pool.cards_left < a.pool.target) {
    a.warning = "Only " + std::to_string(a.pool.playables) + " playables with " +
                std::to_string(a.pool.cards_left) + " picks left.";
  }
}

}  // namespace

// The order of the reads matters: the pool summary needs the lane's main colours, and the lane's
// description needs both table and pool. Candidates point into the set, which must outlive the
// call.
Analysis analyze(const AnalyzeRequest& request, const SetData& set) {
  Analysis a;
  const Draft d = read_draft(request, set);
  const LaneState lane = read_lane(d.pool);
  a.table = read_table(d);
  a.pool = summarise_pool(d, lane.main);
  a.lane = describe_lane(lane, a.table, a.pool);
  for (const std::string& name : request.pool)
    if (!set.find(name)) a.unknown.push_back(name);

  std::vector<Candidate> cands;
  for (const std::string& name : request.pack) {
    const CardInfo* card = set.find(name);
    // Names that resolve to the same card become copies of one candidate; names the set lacks are
    // compared in normalized form.
    auto same = std::find_if(cands.begin(), cands.end(), [&](const Candidate& c) {
      return card ? c.card == card
                  : (!c.card && data::normalize_name(c.name) == data::normalize_name(name));
    });
    if (same != cands.end()) {
      ++same->copies;
      continue;
    }
    Candidate c;
    c.name = card ? card->name : name;
    c.card = card;
    if (card)
      fit(c, d, lane, a.table, a.pool);
    else
      a.unknown.push_back(name);
    cands.push_back(std::move(c));
  }
  // Known cards by score; cards the set lacks last, in pack order.
  std::stable_sort(cands.begin(), cands.end(), [](const Candidate& x, const Candidate& y) {
    // Two unknown cards compare as equal, so the stable sort keeps their pack order.
    if (!x.card || !y.card) return x.card && !y.card;
    return x.score > y.score;
  });
  // An empty pack still returns the lane, table and pool.
  if (cands.empty()) return a;
  const TableRead& table = a.table;
  // Must follow the sort and precede the loop below, whose reasons mention wheeling.
  mark_wheelers(cands, d, table.wheels_at);

  for (const Candidate& c : cands)
    a.picks.push_back({c.name, c.card ? data::z_grade(c.score) : "?", reason_of(c), c.score});
  a.best = cands.front().name;
  size_t next = 1;
  if (d.picks >= 2) {
    // A duplicated best card fills both picks, which leaves cands[1] as runner-up; otherwise
    // cands[1] is the second pick and cands[2] the runner-up.
    if (cands.front().copies >= 2) {
      a.second = a.best;
    } else if (cands.size() > 1) {
      a.second = cands[1].name;
      next = 2;
    }
  }
  if (next < cands.size()) a.runner_up = cands[next].name;

  std::vector<const TableColour*> open;
  for (const TableColour& c : table.colours)
    if (c.tier == "wide" || c.tier == "open") open.push_back(&c);
  std::stable_sort(open.begin(), open.end(), [](auto* x, auto* y) { return x->score > y->score; });
  for (const TableColour* c : open) a.colours_open += LETTERS[static_cast<size_t>(c->colour)];

  // Known cards sort first, so an unknown one in front means the set holds none of them.
  if (cands.front().card)
    write_texts(a, cands, d, lane);
  else
    a.summary = "None of these cards is in this set's card data.";
  return a;
}

}  // namespace pellwyn::advice
