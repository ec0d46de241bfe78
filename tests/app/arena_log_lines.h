#pragma once
// A draft as the game writes it into Player.log: the join, each pack, each pick and the end, for
// tests and benchmarks that feed the real log reader.
#include <string>
#include <vector>

#include "core/json.h"

namespace pellwyn::test {

// The cards of the set TST are named "Card 101" and so on, after their game ids.
inline std::string card_name(int id) { return "Card " + std::to_string(id); }

// The Scryfall row of a card of TST: every one a common green two-mana Bear.
inline Json tst_card_row(int id) {
  return {{"object", "card"},      {"name", card_name(id)}, {"set", "tst"},
          {"arena_id", id},        {"rarity", "common"},    {"type_line", "Creature — Bear"},
          {"mana_cost", "{1}{G}"}, {"colors", {"G"}}};
}

struct ArenaLogLines {
  static std::string join_lines(const std::string& event_name) {
    return "[UnityCrossThreadLogger]==> EventJoin "
           "{\"id\":\"join-1\",\"request\":\"{\\\"EventName\\\":\\\"" +
           event_name +
           "\\\",\\\"EntryCurrencyType\\\":\\\"Gem\\\"}\"}\n"
           "[UnityCrossThreadLogger]1/2/2026 3:05:10 PM\n<== EventJoin(join-1)\n"
           "{\"Course\":{\"CourseId\":\"c-1\",\"InternalEventName\":\"" +
           event_name + "\"}}\n";
  }
  static std::string pack_line(int pack, int pick, const std::vector<int>& ids) {
    std::string list;
    for (int id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
    return "[UnityCrossThreadLogger]Draft.Notify {\"draftId\":\"d-1\",\"SelfPick\":" +
           std::to_string(pick) + ",\"SelfPack\":" + std::to_string(pack) + ",\"PackCards\":\"" +
           list + "\"}\n";
  }
  static std::string pick_line(int pack, int pick, int id) {
    return "[UnityCrossThreadLogger]==> EventPlayerDraftMakePick {\"id\":\"pick-" +
           std::to_string(pack * 100 + pick) +
           "\",\"request\":\"{\\\"DraftId\\\":\\\"d-1\\\",\\\"GrpIds\\\":[" + std::to_string(id) +
           "],\\\"Pack\\\":" + std::to_string(pack) + ",\\\"Pick\\\":" + std::to_string(pick) +
           "}\"}\n";
  }
  static std::string complete_lines(const std::string& event_name, const std::vector<int>& pool) {
    std::string list;
    for (int id : pool) list += (list.empty() ? "" : ",") + std::to_string(id);
    return "[UnityCrossThreadLogger]==> DraftCompleteDraft "
           "{\"id\":\"done-1\",\"request\":\"{\\\"EventName\\\":\\\"" +
           event_name +
           "\\\",\\\"IsBotDraft\\\":false}\"}\n"
           "[UnityCrossThreadLogger]1/2/2026 3:30:00 PM\n<== DraftCompleteDraft(done-1)\n"
           "{\"CourseId\":\"c-1\",\"InternalEventName\":\"" +
           event_name + "\",\"CardPool\":[" + list + "]}\n";
  }
};

}  // namespace pellwyn::test
