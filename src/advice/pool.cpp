#include <algorithm>
#include <cmath>

#include "advice/draft_p.h"

namespace pellwyn::advice {

namespace {

// What a finished two-colour pool wants: 23 playables, of them about 15 creatures, four at two
// mana, and some removal.
struct Need {
  const char* what;
  int target;
};
constexpr Need PLAYABLES{"playables", 23};
constexpr Need CREATURES{"creatures", 14};
constexpr Need TWO_DROPS{"two-drops", 4};
constexpr Need REMOVAL{"removal", 3};

}  // namespace

Draft read_draft(const AnalyzeRequest& request, const SetData& set) {
  Draft d;
  d.request = &request;
  d.set = &set;
  for (const std::string& name : request.pool)
    if (const CardInfo* card = set.find(name)) d.pool.push_back(card);
  d.picks = std::max(1, request.picks);
  d.seats = (request.format.rfind("PickTwo", 0) == 0 || d.picks >= 2) ? 4 : 8;
  d.sealed = request.format.find("Sealed") != std::string::npos;
  // Arena's boosters hold 14 cards; a first pick seen says otherwise when it does.
  int size =
      std::max(14, static_cast<int>(request.pack.size()) + (request.pick_number - 1) * d.picks);
  for (const SeenPack& s : request.seen)
    if (s.pick == 1 && s.pack == request.pack_number) size = static_cast<int>(s.names.size());
  d.pack_size = std::clamp(size, 8, 20);
  d.total_cards = 3 * d.pack_size;
  const int per_pack = (d.pack_size + d.picks - 1) / d.picks;
  const int index = (std::clamp(request.pack_number, 1, 3) - 1) * per_pack +
                    std::clamp(request.pick_number - 1, 0, per_pack - 1);
  d.progress = std::clamp(static_cast<double>(index) / std::max(1, 3 * per_pack - 1), 0.0, 1.0);
  return d;
}

PoolSummary summarise_pool(const Draft& draft, Colours main) {
  PoolSummary p;
  int two_drops = 0;
  for (const CardInfo* card : draft.pool) {
    const Traits& t = card->traits;
    if (t.fixing) ++p.fixing;
    if (t.land || card->value < PLAYABLE || !inside(card->colours, main)) continue;
    ++p.playables;
    p.creatures += t.creature;
    p.removal += t.removal;
    p.tricks += t.trick;
    two_drops += t.creature && t.mana_value == 2;
    p.curve[static_cast<size_t>(std::clamp(t.mana_value, 1, 6) - 1)] += 1;
  }
  const int pooled = static_cast<int>(draft.request->pool.size());
  p.cards_left = draft.sealed ? 0 : std::max(0, draft.total_cards - pooled);

  // Judge the pool against where it should be by now, not against the finished deck: ten
  // picks in, nobody has 23 playables.
  const double done =
      draft.sealed ? 1.0 : std::min(1.0, pooled / static_cast<double>(draft.total_cards));
  if (pooled < 10 && !draft.sealed) return p;
  for (const auto& [need, have] :
       {std::pair{PLAYABLES, p.playables}, std::pair{CREATURES, p.creatures},
        std::pair{TWO_DROPS, two_drops}, std::pair{REMOVAL, p.removal}}) {
    if (have < std::floor(need.target * done * 0.8)) p.short_on.emplace_back(need.what);
  }
  return p;
}

}  // namespace pellwyn::advice
