// The assignment of cards to a pack's hashed slots: a greedy walk over the closest pairs, then
// pairwise exchanges, then the check for near ties.
#include <algorithm>
#include <tuple>

#include "vision/identify_p.h"

namespace pellwyn::vision::identify_detail {

namespace {

int distance(const Hash256& slot, const Reference& ref) {
  int best = NO_DISTANCE;
  for (const Hash256& h : ref.hashes) best = std::min(best, hamming(slot, h));
  return best;
}
// A possible (slot, card) assignment, ordered by key, then slot, then card.
struct Pair {
  double key;
  int slot, card;
  int distance;  // the raw distance behind the key
  bool operator<(const Pair& other) const {
    return std::tie(key, slot, card) < std::tie(other.key, other.slot, other.card);
  }
};

// The best `limit` pairs offered for one slot. The greedy walk gives a slot the first of its
// pairs whose card is still free, and before that each other slot can have taken at most one of
// its cards: with as many pairs kept as there are slots, the card it ends up with is always among
// them. So the comparison can stream over the cards without holding slots x cards pairs.
class BestPairs {
 public:
  explicit BestPairs(size_t limit) : limit_(limit) {}
  void offer(const Pair& pair) {
    if (heap_.size() < limit_) {
      heap_.push_back(pair);
      std::push_heap(heap_.begin(), heap_.end());
    } else if (!heap_.empty() && pair < heap_.front()) {
      std::pop_heap(heap_.begin(), heap_.end());
      heap_.back() = pair;
      std::push_heap(heap_.begin(), heap_.end());
    }
  }
  const std::vector<Pair>& pairs() const { return heap_; }

 private:
  size_t limit_;
  std::vector<Pair> heap_;  // a max-heap: the worst kept pair on top
};
std::vector<Pair> all_pairs(const std::vector<BestPairs>& per_slot) {
  std::vector<Pair> out;
  for (const auto& best : per_slot) out.insert(out.end(), best.pairs().begin(), best.pairs().end());
  return out;
}

// Compares every hashed slot with every reference card, one card at a time, noting each slot's
// two smallest distances and keeping its best pairs within MAX_DISTANCE (the card whose name the
// OCR read moved ahead by OCR_BONUS).
std::vector<Pair> close_pairs(std::vector<HashedSlot>& hashed, const std::vector<Reference>& refs) {
  // One pair more than the assignment needs: among them is the nearest card no other slot holds,
  // the rival a near tie is judged against.
  std::vector<BestPairs> best(hashed.size(), BestPairs(hashed.size() + 1));
  for (int c = 0; c < static_cast<int>(refs.size()); ++c) {
    for (int s = 0; s < static_cast<int>(hashed.size()); ++s) {
      HashedSlot& slot = hashed[s];
      int d = distance(slot.hash, refs[c]);
      if (d < slot.nearest) {
        slot.runner_up = slot.nearest;
        slot.nearest = d;
      } else if (d < slot.runner_up) {
        slot.runner_up = d;
      }
      if (d > MAX_DISTANCE) continue;
      bool read = slot.reading == refs[c].card->name;
      best[s].offer({read ? d - OCR_BONUS : d, s, c, d});
    }
  }
  return all_pairs(best);
}

// The slots still without a card against the cards nobody took, by raw distance, with no limit.
std::vector<Pair> leftover_pairs(const std::vector<HashedSlot>& hashed,
                                 const std::vector<Reference>& refs,
                                 const std::vector<bool>& taken) {
  std::vector<int> open;
  for (int s = 0; s < static_cast<int>(hashed.size()); ++s)
    if (hashed[s].card < 0) open.push_back(s);
  std::vector<BestPairs> best(open.size(), BestPairs(open.size()));
  for (int c = 0; c < static_cast<int>(refs.size()); ++c) {
    if (taken[c]) continue;
    for (size_t k = 0; k < open.size(); ++k) {
      int d = distance(hashed[open[k]].hash, refs[c]);
      best[k].offer({static_cast<double>(d), open[k], c, d});
    }
  }
  return all_pairs(best);
}

// Walks pairs in order, giving each slot and each card at most one partner.
void assign_greedily(std::vector<Pair> pairs, std::vector<HashedSlot>& hashed,
                     std::vector<bool>& taken, bool guessed) {
  std::sort(pairs.begin(), pairs.end());
  for (const Pair& p : pairs) {
    if (hashed[p.slot].card >= 0 || taken[p.card]) continue;
    hashed[p.slot].card = p.card;
    hashed[p.slot].card_distance = p.distance;
    hashed[p.slot].guessed = guessed;
    taken[p.card] = true;
  }
}

// Exchanges the cards of two assigned slots whenever that lowers their summed distance, until
// no exchange helps. Each exchange lowers the total, so this ends. Exchanges only move the
// assigned cards among the assigned slots, so only their distances are needed.
void improve_by_swaps(std::vector<HashedSlot>& hashed, const std::vector<Reference>& refs) {
  std::vector<HashedSlot*> assigned;
  for (auto& s : hashed)
    if (s.card >= 0) assigned.push_back(&s);
  const size_t n = assigned.size();
  std::vector<int> cards(n);
  for (size_t k = 0; k < n; ++k) cards[k] = assigned[k]->card;
  std::vector<int> d(n * n);  // d[i * n + k]: slot i to the card slot k held first
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < n; ++k) d[i * n + k] = distance(assigned[i]->hash, refs[cards[k]]);
  std::vector<size_t> held(n);  // which of those cards slot i holds now
  for (size_t i = 0; i < n; ++i) held[i] = i;

  for (bool changed = true; changed;) {
    changed = false;
    for (size_t a = 0; a < n; ++a) {
      for (size_t b = a + 1; b < n; ++b) {
        int now = d[a * n + held[a]] + d[b * n + held[b]];
        int swapped = d[a * n + held[b]] + d[b * n + held[a]];
        if (swapped >= now) continue;
        std::swap(held[a], held[b]);
        assigned[a]->guessed = assigned[b]->guessed = false;
        changed = true;
      }
    }
  }
  for (size_t i = 0; i < n; ++i) {
    assigned[i]->card = cards[held[i]];
    assigned[i]->card_distance = d[i * n + held[i]];
  }
}

// Marks the slots whose card is hardly closer than some card no other slot holds. A rival that
// another slot holds has been accounted for by the assignment; cards beyond MAX_DISTANCE were
// never candidates. Slots named by their name plate or by elimination are left alone.
void mark_unsure(std::vector<HashedSlot>& hashed, const std::vector<Pair>& close,
                 const std::vector<Reference>& refs) {
  std::vector<int> holder(refs.size(), -1);
  for (int s = 0; s < static_cast<int>(hashed.size()); ++s)
    if (hashed[s].card >= 0) holder[hashed[s].card] = s;
  std::vector<int> rival(hashed.size(), NO_DISTANCE);
  for (const Pair& p : close) {
    const HashedSlot& slot = hashed[p.slot];
    if (p.card == slot.card || (holder[p.card] >= 0 && holder[p.card] != p.slot)) continue;
    rival[p.slot] = std::min(rival[p.slot], p.distance);
  }
  for (int s = 0; s < static_cast<int>(hashed.size()); ++s) {
    HashedSlot& slot = hashed[s];
    if (slot.card < 0 || slot.guessed || slot.card_distance > MAX_DISTANCE) continue;
    if (rival[s] >= NO_DISTANCE) continue;
    if (slot.reading == refs[slot.card].card->name) continue;
    const int need = std::max(CLOSE_BITS, (slot.card_distance + 2) / 3);
    if (rival[s] - slot.card_distance < need) slot.unsure = true;
  }
}
}  // namespace

std::vector<Reference> references(const std::vector<Card>& pool) {
  std::vector<Reference> refs;
  int dropped = 0;
  const Card* first_bad = nullptr;
  for (const Card& card : pool) {
    Reference ref{&card, {}};
    auto add = [&](const std::string& text) {
      if (auto hash = parse_hash(text)) {
        ref.hashes.push_back(*hash);
      } else {
        ++dropped;
        if (!first_bad) first_bad = &card;
      }
    };
    if (!card.art_hashes.empty())
      std::for_each(card.art_hashes.begin(), card.art_hashes.end(), add);
    else if (card.phash)
      add(*card.phash);
    if (!ref.hashes.empty()) refs.push_back(std::move(ref));
  }
  int held = 0;
  if (dropped > 0 && repeat_gate().allow("unparsable hashes", &held))
    qCWarning(logging::vision()).nospace()
        << dropped << " stored art hashes are not 64 hexadecimal digits (the first of card \""
        << first_bad->name.c_str() << "\"); they are left out of matching"
        << held_back(held).c_str();
  return refs;
}

void assign_cards(std::vector<HashedSlot>& hashed, const std::vector<Reference>& refs,
                  bool known_pack, CloseCalls close_calls) {
  std::vector<bool> taken(refs.size(), false);
  const std::vector<Pair> close = close_pairs(hashed, refs);
  assign_greedily(close, hashed, taken, false);
  // The log named the pack, so a slot whose art cannot be matched (a pop-up over it) must hold
  // one of the cards nobody else took.
  if (known_pack) assign_greedily(leftover_pairs(hashed, refs, taken), hashed, taken, true);

  improve_by_swaps(hashed, refs);
  if (close_calls == CloseCalls::Unsure) mark_unsure(hashed, close, refs);
}

}  // namespace pellwyn::vision::identify_detail
