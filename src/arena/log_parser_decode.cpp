// Decoding of one log entry into draft events.
#include <array>

#include "arena/log_parser.h"
#include "arena/log_parser_internal.h"

namespace pellwyn::arena {
namespace {

using log_detail::CARDS_TO_PICK;
using log_detail::contains;
using log_detail::first_json;
using log_detail::get;
using log_detail::ids;
using log_detail::int_or;
using log_detail::loads_maybe;
using log_detail::PACK_OR_PICK;
using log_detail::truthy;

// The first given alternative, else the last one as it is (nullptr when absent).
const Json* first_given(std::initializer_list<const Json*> alternatives) {
  const Json* last = nullptr;
  for (const Json* v : alternatives) {
    if (truthy(v)) return v;
    last = v;
  }
  return last;
}

// A payload value: the game's value, or null when it is absent.
Json raw(const Json* v) { return v ? *v : Json(nullptr); }

// ---- event names -------------------------------------------------------------------------

struct FormatWord {
  std::string_view word;
  std::string_view format;
};
// Tried in this order at every position of the name.
constexpr std::array<FormatWord, 9> FORMAT_MAP = {{
    {"PremierDraft", "PremierDraft"},
    {"TradDraft", "TradDraft"},
    {"TraditionalDraft", "TradDraft"},
    {"QuickDraft", "QuickDraft"},
    {"BotDraft", "QuickDraft"},
    {"PickTwoDraft", "PickTwoDraft"},
    {"PickTwoTradDraft", "PickTwoTradDraft"},
    {"Sealed", "Sealed"},
    {"TradSealed", "TradSealed"},
}};

bool is_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_set_code(std::string_view s) {
  if (s.size() < 2 || s.size() > 6 || !(s[0] >= 'A' && s[0] <= 'Z')) return false;
  for (const char c : s.substr(1))
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// ---- decoders ----------------------------------------------------------------------------

void emit(std::vector<DraftEvent>& out, std::string kind, Json payload) {
  out.push_back(DraftEvent{std::move(kind), std::move(payload), true});
}

Json ids_json(const std::vector<int64_t>& v) { return Json(v); }

// The cards of a pack on offer, or nothing when the list is longer than any pack: such an entry
// is damaged, and it offers no pack at all.
std::optional<std::vector<int64_t>> pack_cards(const Json* v) {
  std::vector<int64_t> cards = ids(raw(v));
  if (cards.size() > MAX_PACK_CARDS) return std::nullopt;
  return cards;
}

// Anything but a text counts as no name.
std::pair<std::string, std::string> parse_name(const Json* name) {
  if (!name || !name->is_string()) return {};
  return parse_event_name(name->get_ref<const std::string&>());
}

void add_event_name(Json& payload, const Json* name) {
  const auto [format, set_code] = parse_name(name);
  payload["event_name"] = raw(name);
  payload["format"] = format;
  payload["set_code"] = set_code;
}

// The arguments of a request, which a body carries as a JSON-encoded string under "request". Older
// clients wrapped them one level deeper, in an envelope with the message's "Type" and "TransId"
// whose "Payload" text holds the arguments.
std::optional<Json> request_of(const Json& body) {
  auto request = loads_maybe(raw(get(body, "request")));
  if (!request || !request->is_object() || !(get(*request, "Type") || get(*request, "TransId")))
    return request;
  if (auto arguments = loads_maybe(raw(get(*request, "Payload")));
      arguments && arguments->is_object())
    return arguments;
  return request;
}

// The request's arguments, or the body itself when it carries none.
Json request_or_body(const Json& body) {
  auto request = request_of(body);
  if (!request || request->empty()) return body;
  return *request;
}

Json request_or_empty(const Json& body) {
  auto request = request_of(body);
  return request ? *request : Json::object();
}

void join_request(const Json& body, std::vector<DraftEvent>& out) {
  const Json request = request_or_body(body);
  Json payload = Json::object();
  add_event_name(payload, first_given({get(request, "EventName"), get(body, "EventName")}));
  payload["event_id"] = raw(first_given({get(body, "id"), get(request, "Id"), get(request, "id")}));
  emit(out, "event_join", std::move(payload));
}

void human_pack(const Json& body, std::vector<DraftEvent>& out) {
  if (!get(body, "PackCards")) return;
  const auto cards = pack_cards(get(body, "PackCards"));
  if (!cards) return;
  Json payload = Json::object();
  payload["pack"] =
      int_or(first_given({get(body, "SelfPack"), get(body, "PackNumber")}), 0, PACK_OR_PICK);
  payload["pick"] =
      int_or(first_given({get(body, "SelfPick"), get(body, "PickNumber")}), 0, PACK_OR_PICK);
  payload["arena_ids"] = ids_json(*cards);
  payload["draft_id"] = raw(first_given({get(body, "draftId"), get(body, "DraftId")}));
  payload["source"] = "notify";
  payload["num_to_pick"] = 1;
  emit(out, "pack", std::move(payload));
}

// A pick names its cards as a list, or (older clients) as a single id. Without a card it is no
// pick at all.
void human_pick(const Json& body, std::vector<DraftEvent>& out) {
  const Json request = request_or_body(body);
  const auto picked = ids(raw(first_given({get(request, "GrpIds"), get(request, "grpIds"),
                                           get(request, "GrpId"), get(request, "grpId")})));
  if (picked.empty()) return;
  Json payload = Json::object();
  payload["pack"] = int_or(get(request, "Pack"), 0, PACK_OR_PICK);
  payload["pick"] = int_or(get(request, "Pick"), 0, PACK_OR_PICK);
  payload["arena_ids"] = ids_json(picked);
  payload["draft_id"] = raw(get(request, "DraftId"));
  emit(out, "pick", std::move(payload));
}

void completion(const Json& body, std::vector<DraftEvent>& out) {
  const Json request = request_or_empty(body);
  Json pool =
      raw(first_given({get(body, "CardPool"), get(body, "cardPool"), get(request, "CardPool")}));
  if (!truthy(&pool)) {
    if (auto payload = loads_maybe(raw(get(body, "Payload"))); payload && payload->is_object())
      pool = raw(get(*payload, "CardPool"));
  }
  Json payload = Json::object();
  payload["arena_ids"] = ids_json(ids(pool));
  payload["event_name"] =
      raw(first_given({get(request, "EventName"), get(body, "InternalEventName")}));
  emit(out, "complete", std::move(payload));
}

// The event name of a bot draft's status request: the client asks for the status when it opens
// the draft, so this is where a Quick draft begins when no join is in the log.
void bot_status_request(const Json& request, std::vector<DraftEvent>& out) {
  const Json* name = get(request, "EventName");
  if (parse_name(name).first.empty()) return;
  Json join = Json::object();
  add_event_name(join, name);
  emit(out, "event_join", std::move(join));
}

void bot_draft(const Json& body, bool status_call, std::vector<DraftEvent>& out) {
  auto decoded = loads_maybe(raw(get(body, "Payload")));
  const Json payload = decoded && !decoded->empty() ? *decoded : body;
  const Json request = request_or_empty(body);

  Json pick_info = raw(get(request, "PickInfo"));
  if (pick_info.is_string()) pick_info = loads_maybe(pick_info).value_or(Json());
  // Older clients name the one card picked under "CardId".
  const auto taken = ids(raw(first_given({get(pick_info, "CardIds"), get(pick_info, "CardId")})));
  if (!taken.empty()) {
    Json pick = Json::object();
    pick["pack"] = int_or(get(pick_info, "PackNumber"), 0, PACK_OR_PICK) + 1;
    pick["pick"] = int_or(get(pick_info, "PickNumber"), 0, PACK_OR_PICK) + 1;
    pick["arena_ids"] = ids_json(taken);
    emit(out, "pick", std::move(pick));
  }
  if (status_call) bot_status_request(request, out);
  if (!payload.is_object()) return;

  const Json* status = get(payload, "DraftStatus");
  const auto pack_ids = pack_cards(get(payload, "DraftPack")).value_or(std::vector<int64_t>{});
  const auto picked = ids(raw(get(payload, "PickedCards")));
  const Json* name = first_given({get(payload, "EventName"), get(request, "EventName")});

  if (status && status->is_string() && *status == "Completed") {
    Json complete = Json::object();
    complete["arena_ids"] = ids_json(picked);
    complete["event_name"] = raw(name);
    emit(out, "complete", std::move(complete));
    return;
  }
  const bool offering =
      !status || status->is_null() ||
      (status->is_string() && (*status == "" || *status == "PickNext" || *status == "Success"));
  if (pack_ids.empty() || !offering) return;
  Json pack = Json::object();
  pack["pack"] = int_or(get(payload, "PackNumber"), 0, PACK_OR_PICK) + 1;
  pack["pick"] = int_or(get(payload, "PickNumber"), 0, PACK_OR_PICK) + 1;
  pack["arena_ids"] = ids_json(pack_ids);
  pack["source"] = "bot";
  pack["num_to_pick"] = int_or(get(payload, "NumCardsToPick"), 1, CARDS_TO_PICK);
  add_event_name(pack, name);
  pack["picked_so_far"] = ids_json(picked);
  const bool has_format = !pack["format"].get_ref<const std::string&>().empty();
  Json join = Json::object();
  if (has_format) {
    join["event_name"] = pack["event_name"];
    join["format"] = pack["format"];
    join["set_code"] = pack["set_code"];
  }
  emit(out, "pack", std::move(pack));
  if (has_format) emit(out, "event_join", std::move(join));
}

// The record the client logs of a human draft's pick, with the pack it was made from. Other
// business events (scene changes, timings) lack the pack and give nothing. Pack and pick count
// from 1, as in the pick request; without them the pack cannot be placed.
void business_pick(const Json& body, std::vector<DraftEvent>& out) {
  const Json request = request_or_body(body);
  const auto pack_ids = pack_cards(get(request, "CardsInPack")).value_or(std::vector<int64_t>{});
  const auto picked =
      ids(raw(first_given({get(request, "PickGrpIds"), get(request, "PickGrpId")})));
  const int64_t pack_no = int_or(get(request, "PackNumber"), 0, PACK_OR_PICK);
  const int64_t pick_no = int_or(get(request, "PickNumber"), 0, PACK_OR_PICK);
  if (pack_ids.empty() || picked.empty() || pack_no < 1 || pick_no < 1) return;
  Json payload = Json::object();
  payload["pack"] = pack_no;
  payload["pick"] = pick_no;
  payload["arena_ids"] = ids_json(pack_ids);
  payload["picked"] = ids_json(picked);
  payload["draft_id"] = raw(get(request, "DraftId"));
  add_event_name(payload, get(request, "EventId"));
  emit(out, "seen_pack", std::move(payload));
}

// The course record a response carries: under "Course" (the join's answer), or the body itself,
// either possibly inside a "Payload".
const Json* course_record(const Json& body) {
  if (const Json* course = get(body, "Course"); course && course->is_object()) return course;
  if (get(body, "InternalEventName")) return &body;
  return nullptr;
}

// A sealed event's pool is in its course from the moment the event is joined; there is no draft
// to complete. The event is named first, so that the pool arrives for a known format and set.
void sealed_course(const Json& body, std::vector<DraftEvent>& out) {
  const Json* course = course_record(body);
  std::optional<Json> inner;
  if (!course) {
    inner = loads_maybe(raw(get(body, "Payload")));
    if (inner && inner->is_object()) course = course_record(*inner);
  }
  const Json* name = get(course, "InternalEventName");
  const std::string format = parse_name(name).first;
  if (format != "Sealed" && format != "TradSealed") return;
  const auto pool = ids(raw(get(course, "CardPool")));
  if (pool.empty()) return;
  Json join = Json::object();
  add_event_name(join, name);
  emit(out, "event_join", std::move(join));
  Json complete = Json::object();
  complete["arena_ids"] = ids_json(pool);
  complete["event_name"] = raw(name);
  emit(out, "complete", std::move(complete));
}

// Keeps only the keys that have a value; true when any is left.
bool drop_nulls(Json& payload) {
  for (auto it = payload.begin(); it != payload.end();) {
    if (it->is_null())
      it = payload.erase(it);
    else
      ++it;
  }
  return !payload.empty();
}

void rank(const Json& body, std::vector<DraftEvent>& out) {
  Json payload = Json::object();
  payload["season"] =
      raw(first_given({get(body, "limitedSeasonOrdinal"), get(body, "constructedSeasonOrdinal")}));
  static constexpr std::pair<std::string_view, std::string_view> FIELDS[] = {
      {"limited_class", "limitedClass"},         {"limited_level", "limitedLevel"},
      {"limited_step", "limitedStep"},           {"limited_wins", "limitedMatchesWon"},
      {"limited_losses", "limitedMatchesLost"},  {"constructed_class", "constructedClass"},
      {"constructed_level", "constructedLevel"}, {"constructed_step", "constructedStep"},
  };
  for (const auto& [key, source] : FIELDS) payload[std::string(key)] = raw(get(body, source));
  if (drop_nulls(payload)) emit(out, "rank", std::move(payload));
}

void inventory(const Json& body, std::vector<DraftEvent>& out) {
  const Json* info = get(body, "InventoryInfo");
  if (!info || !info->is_object()) return;
  Json payload = Json::object();
  static constexpr std::pair<std::string_view, std::string_view> FIELDS[] = {
      {"gems", "Gems"},
      {"gold", "Gold"},
      {"vault_progress", "TotalVaultProgress"},
      {"wc_common", "WildCardCommons"},
      {"wc_uncommon", "WildCardUnCommons"},
      {"wc_rare", "WildCardRares"},
      {"wc_mythic", "WildCardMythics"},
  };
  for (const auto& [key, source] : FIELDS) payload[std::string(key)] = raw(get(info, source));
  Json boosters = Json::object();
  if (const Json* list = get(info, "Boosters"); list && list->is_array()) {
    for (const Json& booster : *list) {
      const Json* code = get(booster, "SetCode");
      if (!truthy(code)) continue;
      const std::string key = code->is_string() ? code->get<std::string>() : code->dump();
      boosters[key] = int_or(get(booster, "Count"), 0);
    }
  }
  if (!boosters.empty()) payload["boosters"] = std::move(boosters);
  if (drop_nulls(payload)) emit(out, "inventory", std::move(payload));
}

void courses(const Json& body, std::vector<DraftEvent>& out) {
  const Json* list = get(body, "Courses");
  if (!list || !list->is_array()) return;
  for (const Json& course : *list) {
    if (!course.is_object()) continue;
    const Json* deck = get(course, "CourseDeck");
    const Json* summary = get(course, "CourseDeckSummary");
    Json payload = Json::object();
    const Json* name = get(course, "InternalEventName");
    add_event_name(payload, truthy(name) ? name : nullptr);
    if (!truthy(name)) payload["event_name"] = "";
    payload["course_id"] = raw(get(course, "CourseId"));
    payload["module"] = raw(get(course, "CurrentModule"));
    payload["wins"] = int_or(get(course, "CurrentWins"), 0);
    payload["losses"] = int_or(get(course, "CurrentLosses"), 0);
    payload["deck_id"] = raw(get(summary, "DeckId"));
    payload["deck_name"] = raw(get(summary, "Name"));
    Json main = Json::array(), side = Json::array();
    for (const auto& [id, n] : log_detail::card_counts(raw(get(deck, "MainDeck"))))
      main.push_back({id, n});
    for (const auto& [id, n] : log_detail::card_counts(raw(get(deck, "Sideboard"))))
      side.push_back({id, n});
    payload["main"] = std::move(main);
    payload["sideboard"] = std::move(side);
    if (auto pool = ids(raw(get(course, "CardPool"))); !pool.empty())
      payload["pool"] = ids_json(pool);
    emit(out, "course", std::move(payload));
  }
}

}  // namespace

std::pair<std::string, std::string> parse_event_name(std::string_view name) {
  for (std::size_t pos = 0; pos < name.size(); ++pos) {
    const std::string_view rest = name.substr(pos);
    for (const auto& [word, format] : FORMAT_MAP) {
      if (!rest.starts_with(word) || rest.size() < word.size() + 2 || rest[word.size()] != '_' ||
          !is_alnum(rest[word.size() + 1]))
        continue;
      std::size_t end = word.size() + 1;
      while (end < rest.size() && is_alnum(rest[end])) ++end;
      const std::string_view segment = rest.substr(word.size() + 1, end - word.size() - 1);
      return {std::string(format), is_set_code(segment) ? std::string(segment) : std::string()};
    }
  }
  return {};
}

namespace log_detail {

std::vector<DraftEvent> parse_entry(std::string_view entry, std::string_view direction,
                                    std::string_view method) {
  std::vector<DraftEvent> out;
  // Most entries concern neither drafts nor the account: a few searches rule them out before
  // any JSON is read.
  const HeadRead head = read_head(entry, direction, method);
  const bool drafty = contains(entry, "Draft");
  const bool joining = contains(entry, "EventJoin") || head.older_join;
  const bool pooled = head.event_answer && contains(entry, POOL_WORD);
  const bool account = head.account;
  if (!drafty && !joining && !pooled && !account) return out;

  std::optional<std::optional<Json>> body_cache;
  auto body = [&]() -> const std::optional<Json>& {
    if (!body_cache) body_cache = first_json(entry);
    return *body_cache;
  };
  const bool request = (drafty || joining) && contains(entry, "==>");

  if (joining && request && body()) join_request(*body(), out);
  if (drafty) {
    if (const auto at = entry.find("Draft.Notify"); at != std::string_view::npos) {
      if (auto notify = first_json(entry.substr(at))) human_pack(*notify, out);
    }
    // Each spelling of a name holds its common part: one search rules out both.
    const bool picking = request && contains(entry, "PlayerDraftMakePick") &&
                         (contains(entry, "EventPlayerDraftMakePick") ||
                          contains(entry, "Event_PlayerDraftMakePick"));
    if (picking && body()) human_pick(*body(), out);
    if (contains(entry, "DraftCompleteDraft") && body()) completion(*body(), out);
    if (contains(entry, "BotDraft")) {
      const bool status_call =
          contains(entry, "BotDraftDraftStatus") || contains(entry, "BotDraft_DraftStatus");
      const bool bot = contains(entry, "CurrentModule") || contains(entry, "BotDraftDraftPick") ||
                       contains(entry, "BotDraft_DraftPick") || status_call;
      if (bot && body()) bot_draft(*body(), status_call, out);
    }
    if (contains(entry, "LogBusinessEvents") && body()) business_pick(*body(), out);
  }
  // The course list's own decoding already reads the pools of its courses, and a completed
  // draft's answer already gives its pool.
  if (pooled && method != "EventGetCoursesV2" && !contains(entry, "DraftCompleteDraft") && body())
    sealed_course(*body(), out);
  if (account && body()) {
    if (method == "RankGetCombinedRankInfo")
      rank(*body(), out);
    else if (method == "StartHook")
      inventory(*body(), out);
    else
      courses(*body(), out);
  }
  return out;
}

}  // namespace log_detail
}  // namespace pellwyn::arena
