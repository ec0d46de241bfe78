/*
 * Keeps the state of the draft being followed and updates it from log events, vision matches and
 * the service's analysis. apply_event unpacks a log event and hands it to the matching apply
 * method, which changes the pack, the pool and the status text. Vision either supplies the pack or
 * adds slot positions to one the log gave. advice then joins the stored grades to the current pack
 * by lower-cased card name. pack and pack_slots run in parallel, so whatever replaces one must
 * replace the other.
 */
#include "draft/session.h"

#include <QCryptographicHash>
#include <QString>
#include <algorithm>

#include "data/text.h"

namespace pellwyn::draft {

namespace {

using data::text_of;

constexpr const char* SEP = " \u00B7 ";

std::string lower(const std::string& text) {
  return QString::fromStdString(text).toLower().toStdString();
}

std::string trimmed(const std::string& text) { return std::string(trim(text)); }

std::optional<int64_t> integer_of(const Json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_unsigned()) return static_cast<int64_t>(value.get<uint64_t>());
  // A fraction is cut off toward zero: 3.9 gives 3.
  if (value.is_number_float()) return static_cast<int64_t>(value.get<double>());
  return std::nullopt;
}

// The decoder already gives integers; anything else in the list is skipped.
std::vector<int64_t> ids_of(const Json& value) {
  std::vector<int64_t> ids;
  if (!value.is_array()) return ids;
  for (const auto& element : value)
    if (auto id = integer_of(element)) ids.push_back(*id);
  return ids;
}

int int_or(const Json& value, int fallback) {
  const auto v = integer_of(value);
  return v ? static_cast<int>(*v) : fallback;
}

// Only null means no value; an empty text is still returned as a text, and set_event ignores it.
std::optional<std::string> optional_text(const Json& value) {
  if (value.is_null()) return std::nullopt;
  return text_of(value);
}

std::string join_names(const std::vector<CardPtr>& cards, const char* separator) {
  std::string out;
  for (const auto& card : cards) {
    if (!out.empty()) out += separator;
    out += card->name;
  }
  return out;
}

}  // namespace

DraftSession::DraftSession(data::Catalog& catalog) : catalog(catalog) {}

void DraftSession::record_pack(int pack_no, int pick_no, const std::vector<CardPtr>& cards) {
  if (cards.empty()) return;
  std::vector<std::string> names;
  names.reserve(cards.size());
  for (const auto& card : cards) names.push_back(card->name);
  // A position is recorded once. Seeing pack 1 pick 3 again replaces its names instead of adding a
  // second entry, so seen stays in the order in which positions first arrived.
  for (auto& record : seen) {
    if (record.pack == pack_no && record.pick == pick_no) {
      record.names = std::move(names);
      return;
    }
  }
  seen.push_back({pack_no, pick_no, std::move(names)});
}

// An empty argument keeps the earlier value, so a later event with fewer details does not erase
// known ones. The status changes only when a set is given.
void DraftSession::set_event(const std::optional<std::string>& name, const std::string& fmt,
                             const std::string& set) {
  if (name && !name->empty()) event_name = *name;
  if (!fmt.empty()) format = fmt;
  if (set.empty()) return;
  set_code = set;
  status = (format.empty() ? std::string("Draft") : format) + " " + set_code;
}

void DraftSession::apply_log_pack(int pack_no, int pick_no, const std::vector<int64_t>& arena_ids,
                                  int to_pick,
                                  const std::optional<std::vector<int64_t>>& picked_so_far,
                                  const std::optional<std::string>& id) {
  // A first pick arriving while cards or packs are already held means another draft has begun.
  // This must run before draft_id and the pack are assigned below, because start_new_draft clears
  // both.
  if (pack_no <= 1 && pick_no <= 1 && (!pool.empty() || !seen.empty())) start_new_draft();
  completed = false;
  pack_number = pack_no;
  pick_number = pick_no;
  num_to_pick = to_pick;
  if (id) draft_id = *id;
  pack = catalog.resolve_ids(arena_ids);
  // No slot is known until apply_vision matches the new pack.
  pack_slots.assign(pack.size(), std::nullopt);
  record_pack(pack_no, pick_no, pack);
  // Only a pack that vision had supplied becomes Fused at once. A source that was already Fused
  // goes back to Log, until vision has matched the new pack too.
  source = source == PackSource::Vision ? PackSource::Fused : PackSource::Log;
  // A bot draft reports its own picks; they override what was counted but never shrink the pool.
  if (picked_so_far && picked_so_far->size() >= pool.size())
    pool = catalog.resolve_ids(*picked_so_far);
  status = "P" + std::to_string(pack_number) + "P" + std::to_string(pick_number) + SEP +
           std::to_string(pack.size()) + " in pack" + SEP + std::to_string(pool.size()) + " pooled";
}

void DraftSession::apply_log_pick(int pack_no, int pick_no, const std::vector<int64_t>& arena_ids) {
  const std::vector<CardPtr> picked = catalog.resolve_ids(arena_ids);
  const auto position = std::pair(pack_no, pick_no);
  // The flag tells who added the picks of this position: true for a seen row, false for a log
  // pick. After a seen row for pack 1 pick 3, the log pick for the same place adds nothing. Two
  // log picks at one position both count, because the flag stays false.
  const auto counted = counted_picks_.find(position);
  if (counted == counted_picks_.end() || !counted->second)
    pool.insert(pool.end(), picked.begin(), picked.end());
  // A position with a missing number, read as 0, is not remembered, as unrelated picks would share
  // it. try_emplace leaves a flag that is already set alone.
  if (pack_no > 0 && pick_no > 0) counted_picks_.try_emplace(position, false);
  pack_number = pack_no;
  pick_number = pick_no;
  pack.clear();
  pack_slots.clear();
  status = "Picked " + join_names(picked, ", ") + SEP + "pool " + std::to_string(pool.size());
}

void DraftSession::apply_seen_pack(int pack_no, int pick_no, const std::vector<int64_t>& pack_ids,
                                   const std::vector<int64_t>& picked_ids) {
  if (pack_no < 1 || pick_no < 1) return;  // a seen row needs its place in the draft
  // Seen rows for the first pick start a new draft only once the previous one is complete;
  // otherwise they are merged into the draft in progress.
  if (pack_no == 1 && pick_no == 1 && completed) start_new_draft();
  record_pack(pack_no, pick_no, catalog.resolve_ids(pack_ids));
  // Picks are added only if the position is new, so a repeated row, or one that follows its log
  // pick, does not count them twice. The pack itself is recorded either way.
  if (counted_picks_.try_emplace(std::pair(pack_no, pick_no), true).second) {
    const std::vector<CardPtr> picked = catalog.resolve_ids(picked_ids);
    pool.insert(pool.end(), picked.begin(), picked.end());
  }
}

// Adopts the course's id as draft_id and returns true only when that changes it. Differing event
// names reject the course only if both are known.
bool DraftSession::apply_course(const std::string& course_id, const std::string& module,
                                const std::string& course_event) {
  // The course list names every open course of the account; most belong to other events.
  if (course_id.empty()) return false;
  if (lower(module).find("draft") == std::string::npos) return false;
  if (!event_name.empty() && !course_event.empty() && event_name != course_event) return false;
  if (course_id == draft_id) return false;
  draft_id = course_id;
  return true;
}

void DraftSession::apply_vision(const std::vector<SlotMatch>& matches) {
  std::vector<const SlotMatch*> found;
  for (const auto& m : matches)
    if (m.card) found.push_back(&m);
  // With nothing recognised, the previous pack and its slots stay as they are.
  if (found.empty()) return;

  // The log's pack is trusted over vision for which cards are present and in what order; vision
  // only adds where each one is. A card that it did not find keeps an empty slot. The pack, its
  // position and the status stay unchanged.
  if ((source == PackSource::Log || source == PackSource::Fused) && !pack.empty()) {
    pack_slots.assign(pack.size(), std::nullopt);
    for (size_t i = 0; i < pack.size(); ++i) {
      for (const SlotMatch* m : found) {
        if (m->card->name == pack[i]->name) {
          pack_slots[i] = m->index;
          break;
        }
      }
    }
    source = PackSource::Fused;
    return;
  }

  pack.clear();
  pack_slots.clear();
  for (const SlotMatch* m : found) {
    // Prefer the catalog's own record, so the pack shares its art hashes and ratings.
    CardPtr card = catalog_record(*m->card);
    // A card the catalog does not know gets its own copy, so the pack does not depend on the
    // lifetime of the matches.
    if (!card) card = std::make_shared<Card>(*m->card);
    pack.push_back(std::move(card));
    pack_slots.push_back(m->index);
  }
  // Vision cannot tell the position, so it is set to the first pick only when none is known;
  // otherwise the last known one stands.
  if (pack_number == 0) {
    pack_number = 1;
    pick_number = 1;
  }
  source = PackSource::Vision;
  status = "P" + std::to_string(pack_number) + "P" + std::to_string(pick_number) + SEP + "vision " +
           std::to_string(pack.size()) + " cards";
}

void DraftSession::complete(const std::optional<std::vector<int64_t>>& arena_ids) {
  // Without a final list, the pool counted so far is taken as the result.
  if (arena_ids && !arena_ids->empty()) pool = catalog.resolve_ids(*arena_ids);
  // Lets a later seen row for the first pick start a new draft; the next log pack clears it.
  completed = true;
  pack.clear();
  pack_slots.clear();
  status = "Draft done" + std::string(SEP) + std::to_string(pool.size()) + " cards";
}

// The arena id is tried first and the name is the fallback, for a card without an id or with one
// the catalog lacks. Null when neither is found.
CardPtr DraftSession::catalog_record(const Card& card) const {
  CardPtr found;
  if (card.arena_id) found = catalog.get_by_arena_id(*card.arena_id);
  if (!found) found = catalog.get_by_name(card.name);
  return found;
}

// Swaps held cards for the catalog's current records, for instance after its contents have
// changed. Cards that are not found keep their old record, and neither size nor order changes, so
// pack_slots still fits the pack.
void DraftSession::reresolve() {
  auto rebind = [this](CardPtr& card) {
    if (CardPtr found = catalog_record(*card)) card = std::move(found);
  };
  std::for_each(pack.begin(), pack.end(), rebind);
  std::for_each(pool.begin(), pool.end(), rebind);
}

// Clears what belongs to a single draft, including the cached key, so that consume_key chooses a
// new one. The event's name, format, set and id stay, which lets details from an earlier
// event_join apply to the draft that follows.
void DraftSession::start_new_draft() {
  draft_key_.clear();
  draft_id.clear();
  pool.clear();
  seen.clear();
  pack.clear();
  pack_slots.clear();
  counted_picks_.clear();
  completed = false;
}

// Goes further than start_new_draft by also dropping the position, event id, source and lock. The
// event's name, format and set survive, and the analysis is left to clear_analysis.
void DraftSession::reset() {
  // Also empties `seen`: the old draft's first pack must not lend the next draft its fingerprint.
  start_new_draft();
  pack_number = 0;
  pick_number = 0;
  event_id.clear();
  source = PackSource::None;
  locked = false;
  locked_reason.clear();
  status = "Waiting for a draft";
}

std::string DraftSession::event_and_set() const {
  return (event_name.empty() ? std::string("draft") : event_name) + ":" +
         (set_code.empty() ? std::string("?") : set_code);
}

// Identifies a draft by the contents of its earliest recorded pack, or gives an empty text when
// there is none.
std::string DraftSession::fingerprint() const {
  const SeenPack* first = nullptr;
  for (const auto& record : seen) {
    // Compares pack first and then pick, so (1, 8) comes before (2, 1) whatever order they were
    // recorded in.
    if (!first || std::pair(record.pack, record.pick) < std::pair(first->pack, first->pick))
      first = &record;
  }
  if (!first || first->names.empty()) return {};
  std::vector<std::string> names = first->names;
  // Sorted so that the same cards listed in another order give the same fingerprint.
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const auto& name : names) {
    if (!joined.empty()) joined += ',';
    joined += name;
  }
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(joined), QCryptographicHash::Sha1).toHex();
  // The first 12 hex digits of the hash follow the event and set, as in "draft:?:" and the digits
  // when neither is known.
  return event_and_set() + ":" + digest.left(12).toStdString();
}

// The first non-empty candidate is kept until start_new_draft, so a draft id that arrives later
// does not change the key in mid-draft.
std::string DraftSession::consume_key() {
  if (!draft_key_.empty()) return draft_key_;
  for (const std::string& candidate : {draft_id, event_id, fingerprint()}) {
    if (!candidate.empty()) {
      draft_key_ = candidate;
      return draft_key_;
    }
  }
  // Not cached, so a later call can still settle on a proper id or fingerprint.
  return event_and_set();
}

// Replaces the whole previous analysis, so members missing from this response end up empty and do
// not keep old values.
void DraftSession::set_analysis(const Json& response) {
  grades.clear();
  if (const Json& picks = data::field(response, "picks"); picks.is_array()) {
    for (const auto& element : picks) {
      const std::string name = trimmed(text_of(data::field(element, "name")));
      if (name.empty()) continue;
      PickGrade verdict;
      verdict.grade = text_of(data::field(element, "grade"));
      if (verdict.grade.empty()) verdict.grade = "?";
      verdict.reason = text_of(data::field(element, "reason"));
      // advice looks names up in the same lower-cased form. If a name occurs twice, the later
      // entry wins.
      grades[lower(name)] = std::move(verdict);
    }
  }
  best_pick = text_of(data::field(response, "best"));
  colors_open.clear();
  if (const Json& colors = data::field(response, "colorsOpen"); colors.is_array())
    for (const auto& c : colors) colors_open.push_back(text_of(c));
  deck_direction = text_of(data::field(response, "deckDirection"));
  ai_summary = text_of(data::field(response, "summary"));
  runner_up = text_of(data::field(response, "runnerUp"));
  second_pick = text_of(data::field(response, "second"));
  ai_warning = text_of(data::field(response, "warning"));
  lane = parse_lane(data::field(response, "lane"));
  table = parse_table(data::field(response, "table"));
  pool_read = parse_pool_read(data::field(response, "pool"));
  // An answer that has been read also ends any earlier error and the running state.
  analyze_error.clear();
  service_unreachable = false;
  analyzing = false;
}

// Leaves analyzing alone, so it can be called while a request is under way.
void DraftSession::clear_analysis() {
  grades.clear();
  best_pick.clear();
  colors_open.clear();
  deck_direction.clear();
  ai_summary.clear();
  lane = {};
  runner_up.clear();
  second_pick.clear();
  ai_warning.clear();
  table = {};
  pool_read = {};
  analyze_error.clear();
  service_unreachable = false;
}

// Returns the graded cards of the pack, with the best and second pick in front. A card without a
// grade is left out as long as at least one other has one.
std::vector<PackAdvice> DraftSession::advice() const {
  std::vector<PackAdvice> rows;
  if (pack.empty()) return rows;
  auto slot_of = [this](size_t i) { return i < pack_slots.size() ? pack_slots[i] : std::nullopt; };
  auto row = [&](size_t i, const std::string& grade, const std::string& reason) {
    // Copied under the catalog's lock: the vision thread may be adding art hashes to this card.
    Card copy = catalog.snapshot(pack[i]);
    copy.grade = grade.empty() ? "?" : grade;
    return PackAdvice{std::move(copy), 0.0, reason, slot_of(i)};
  };
  if (!grades.empty()) {
    std::vector<std::pair<int, PackAdvice>> ranked;
    const std::string best = lower(best_pick), second = lower(second_pick);
    for (size_t i = 0; i < pack.size(); ++i) {
      const std::string name = lower(pack[i]->name);
      const auto it = grades.find(name);
      if (it == grades.end()) continue;
      // With a pack of A, B and C, best C and second A, the ranks are 1, 2 and 0 and the result is
      // C, A, B. The checks for empty names keep an absent pick from matching a card without a
      // name.
      const int rank = !best.empty() && name == best       ? 0
                       : !second.empty() && name == second ? 1
                                                           : 2;
      ranked.emplace_back(rank, row(i, it->second.grade, it->second.reason));
    }
    // Stable, so cards of equal rank stay in pack order.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [rank, advice_row] : ranked) rows.push_back(std::move(advice_row));
    if (!rows.empty()) return rows;
  }
  // Reached without grades, or when none of them names a card in this pack, as with an analysis of
  // another pack. The whole pack is then listed as "?".
  for (size_t i = 0; i < pack.size(); ++i) rows.push_back(row(i, "?", ""));
  return rows;
}

// True means the kind was recognised, not that anything changed: a course that apply_course
// rejects still gives true.
bool DraftSession::apply_event(const DraftEvent& event) {
  const Json& p = event.payload;
  const std::string& kind = event.kind;
  if (kind == "event_join") {
    set_event(optional_text(data::field(p, "event_name")), text_of(data::field(p, "format")),
              text_of(data::field(p, "set_code")));
    if (const Json& id = data::field(p, "event_id"); !id.is_null()) event_id = text_of(id);
    return true;
  }
  if (kind == "pack") {
    // Without a set code, the event details in the payload are ignored and the known ones stay.
    if (const std::string set = text_of(data::field(p, "set_code")); !set.empty())
      set_event(optional_text(data::field(p, "event_name")), text_of(data::field(p, "format")),
                set);
    std::optional<std::vector<int64_t>> picked;
    if (const Json& so_far = data::field(p, "picked_so_far"); so_far.is_array())
      picked = ids_of(so_far);
    std::optional<std::string> id;
    if (const std::string text = text_of(data::field(p, "draft_id")); !text.empty()) id = text;
    const int pack_no = int_or(data::field(p, "pack"), 0),
              pick_no = int_or(data::field(p, "pick"), 0);
    const int to_pick = int_or(data::field(p, "num_to_pick"), 0);
    // Missing numbers are read as 0 and become 1 here, so a pack without a position is treated as
    // the first pick and can start a new draft.
    apply_log_pack(pack_no == 0 ? 1 : pack_no, pick_no == 0 ? 1 : pick_no,
                   ids_of(data::field(p, "arena_ids")), to_pick == 0 ? 1 : to_pick, picked, id);
    return true;
  }
  if (kind == "pick") {
    // Here 0 is passed on unchanged, which tells apply_log_pick that the position is unknown.
    apply_log_pick(int_or(data::field(p, "pack"), 0), int_or(data::field(p, "pick"), 0),
                   ids_of(data::field(p, "arena_ids")));
    return true;
  }
  if (kind == "seen_pack") {
    apply_seen_pack(int_or(data::field(p, "pack"), 0), int_or(data::field(p, "pick"), 0),
                    ids_of(data::field(p, "arena_ids")), ids_of(data::field(p, "picked")));
    return true;
  }
  if (kind == "course") {
    apply_course(text_of(data::field(p, "course_id")), text_of(data::field(p, "module")),
                 text_of(data::field(p, "event_name")));
    return true;
  }
  if (kind == "complete") {
    std::vector<int64_t> ids = ids_of(data::field(p, "arena_ids"));
    // An empty list is passed as absent, so the pool counted so far is kept.
    complete(ids.empty() ? std::nullopt : std::optional(std::move(ids)));
    return true;
  }
  return false;
}

}  // namespace pellwyn::draft
