#pragma once
// The one model of the draft in progress. The game's log and the screen both write into it and it
// fuses what they say; the side panel and the stamps read it; the analysis request takes its
// contents and stores the answer back.
//
// UI thread only: every member, read or written. The vision thread works on a copy of the pack
// handed to it. Cards are the catalog's shared records (placeholders for unknown ids are owned
// here); their names and ids never change after publication, and advice() copies them through
// the catalog's snapshot so that art hashes being added on another thread are read safely.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/models.h"
#include "data/catalog.h"
#include "draft/advice.h"

namespace pellwyn::draft {

// The smallest pool for which a deck can be built.
inline constexpr int MIN_POOL = 20;

// One pack position seen, with the names of its cards.
struct SeenPack {
  int pack = 0;
  int pick = 0;
  std::vector<std::string> names;
};

// The web service's verdict on one card of the current pack.
struct PickGrade {
  std::string grade = "?";
  std::string reason;
};

class DraftSession {
 public:
  explicit DraftSession(data::Catalog& catalog);

  data::Catalog& catalog;

  std::string set_code;
  std::string format;
  std::string event_name;
  int pack_number = 0;  // 1-based; 0 = not yet known
  int pick_number = 0;
  int num_to_pick = 1;
  std::vector<CardPtr> pack;  // log order, or slot order when only the screen knows it
  std::vector<std::optional<int>> pack_slots;  // screen slot of each pack card, when known
  std::vector<CardPtr> pool;                   // pick order
  PackSource source = PackSource::None;
  bool completed = false;
  std::string status = "Waiting for a draft";
  std::string event_id;
  std::string draft_id;
  std::vector<SeenPack> seen;

  std::string account_email;
  bool locked = false;
  std::string locked_reason;

  // The latest analysis of the current pack.
  std::map<std::string, PickGrade> grades;  // lower-cased card name -> verdict
  std::string best_pick;
  std::string second_pick;
  std::string runner_up;
  std::vector<std::string> colors_open;
  std::string deck_direction;
  std::string ai_summary;
  std::string ai_warning;
  LaneRead lane;
  TableRead table;
  PoolRead pool_read;
  std::string analyze_error;
  bool service_unreachable = false;  // the last analysis got no answer at all
  bool analyzing = false;

  // Remembers the names of a pack position; a second sighting replaces the first.
  void record_pack(int pack_number, int pick_number, const std::vector<CardPtr>& cards);
  // Stores the non-empty parts; a set code also sets the status.
  void set_event(const std::optional<std::string>& event_name, const std::string& format,
                 const std::string& set_code);
  void apply_log_pack(int pack_number, int pick_number, const std::vector<int64_t>& arena_ids,
                      int num_to_pick = 1,
                      const std::optional<std::vector<int64_t>>& picked_so_far = std::nullopt,
                      const std::optional<std::string>& draft_id = std::nullopt);
  void apply_log_pick(int pack_number, int pick_number, const std::vector<int64_t>& arena_ids);
  // A pick the game recorded with the pack it was made from: the pack becomes a seen row and the
  // pick joins the pool unless the pick request counted it already. The pack on offer, numbers and
  // status stay: the pick is made, and a later pack may be on offer already. A first pick after a
  // completed draft starts the next draft.
  void apply_seen_pack(int pack_number, int pick_number, const std::vector<int64_t>& pack_ids,
                       const std::vector<int64_t>& picked_ids);
  // True when the course was adopted as this draft's id.
  bool apply_course(const std::string& course_id, const std::string& module,
                    const std::string& event_name);
  void apply_vision(const std::vector<SlotMatch>& matches);
  void complete(const std::optional<std::vector<int64_t>>& arena_ids = std::nullopt);
  // Re-binds pack and pool to the catalog's current cards (placeholders made while it loaded).
  void reresolve();
  // Forgets one draft; the event, status, analysis and sign-in state stay.
  void start_new_draft();
  void reset();

  // The draft's identity at the web service: fixed by the first call that finds one, kept until
  // start_new_draft.
  std::string consume_key();
  // "{event}:{set}:{first 12 hex digits of SHA-1 of the sorted first-pack names}", or empty.
  std::string fingerprint() const;
  const std::string& draft_key() const { return draft_key_; }

  void set_analysis(const Json& response);
  void clear_analysis();  // leaves `analyzing` to the caller
  std::vector<PackAdvice> advice() const;

  // Applies a decoded log event's session part ("event_join", "pack", "pick", "seen_pack",
  // "course", "complete"; other kinds are ignored). True when the session was changed or consulted.
  bool apply_event(const DraftEvent& event);

 private:
  std::string event_and_set() const;
  // The catalog's record of a card: by Arena id, else by name; null when it has neither.
  CardPtr catalog_record(const Card& card) const;

  std::string draft_key_;
  // Pick positions whose cards the pool holds, and whether the record of the pack seen there
  // (true) or the pick request (false) counted them. The game logs both for one pick, in either
  // order; each pick joins the pool once.
  std::map<std::pair<int, int>, bool> counted_picks_;
};

}  // namespace pellwyn::draft
