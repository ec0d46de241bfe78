/*
 * Checks how the text of a single log entry becomes draft events. The first tests call the helpers
 * alone: event names, card ids, card counts, the entry's head, the search for a JSON object and
 * the undoing of a second JSON layer. The DecodeEntry tests then go through decode, which reads
 * the head and hands its direction and method to parse_entry, and compare the kinds and payloads
 * that come back. Entries are built as strings, since much of what is tested is JSON quoted inside
 * JSON. The tests share no state, so each can run alone and in any order.
 */
#include <gtest/gtest.h>

#include "arena/log_parser.h"
#include "arena/log_test_util.h"

namespace pellwyn::arena {
namespace {

using namespace log_detail;

// The events of one entry, decoded as the parser does it (head read first).
std::vector<DraftEvent> decode(const std::string& entry) {
  // The direction and method taken from the head steer the decoding, so the head is part of the
  // test input: the same body can give an event behind "==>" and none behind "<==".
  const auto meta = entry_meta(entry);
  return parse_entry(entry, meta.direction, meta.method);
}

// An index past the last event gives a null value instead of reading outside the vector, so an
// entry that decodes to nothing shows up as a payload mismatch.
Json payload_of(const std::string& entry, std::size_t index = 0) {
  const auto events = decode(entry);
  return index < events.size() ? events[index].payload : Json();
}

// Joins the kinds in event order, with "" for no events. One comparison with "pack,event_join"
// therefore checks number, kinds and order together, and an ASSERT_EQ on it makes the indexing of
// events that follows valid.
std::string kinds(const std::vector<DraftEvent>& events) {
  std::string out;
  for (const auto& e : events) out += (out.empty() ? "" : ",") + e.kind;
  return out;
}

// JSON text quoted as a JSON string, the way the game nests requests and payloads.
std::string nested(const Json& value) { return Json(value.dump()).dump(); }

// `name` is the input, the other two are the expected results; an empty string there means that
// nothing was recognised.
struct EventNameCase {
  std::string name, format, set_code;
};

// Two spellings are mapped to another name: BotDraft is reported as QuickDraft and
// TraditionalDraft as TradDraft. The piece after the format counts as a set code only if it looks
// like one, so "20260915", "Cube" and "ABCDEFG" leave it empty while the format is kept. With an
// unknown first word both results are empty, even when "XYZ" follows, and a known format further
// on, as in "Event_QuickDraft_", is not picked up.
TEST(ParseEventName, ReadsFormatAndSetCode) {
  const EventNameCase cases[] = {
      {"PremierDraft_XYZ_20240730", "PremierDraft", "XYZ"},
      {"BotDraft_XYZ_20240801", "QuickDraft", "XYZ"},
      {"TraditionalDraft_XYZ_1", "TradDraft", "XYZ"},
      {"QuickDraft_20260915", "QuickDraft", ""},
      {"Sealed_Cube_1", "Sealed", ""},
      {"CubeDraft_XYZ", "", ""},
      {"PremierDraft_ABCDEFG_1", "PremierDraft", ""},
      {"TradSealed_XYZ", "TradSealed", "XYZ"},
      {"PickTwoTradDraft_X1Y_2", "PickTwoTradDraft", "X1Y"},
      {"Event_QuickDraft_", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_event_name(c.name), std::make_pair(c.format, c.set_code)) << c.name;
  }
}

TEST(Ids, ReadsEveryShapeTheGameUses) {
  // Unusable items are dropped one by one and the rest kept in order. In the mixed list 2.9 is cut
  // to 2, "4" is read as a number, and -3.5, "x", null and the inner [5] vanish, which leaves 1,
  // 2, 4. The range check covers numbers and text alike: 0 and 2147483648, one more than a signed
  // 32-bit integer holds, are both refused.
  const std::pair<Json, std::vector<int64_t>> cases[] = {
      {"101, 102,abc, 103", {101, 102, 103}},
      {"[1,2,\"3\"]", {1, 2, 3}},
      {"a", {}},
      {7, {7}},
      {" 42 ", {42}},
      {"\"56\"", {56}},
      {Json::parse("[1, 2.9, -3.5, \"4\", \"x\", null, [5]]"), {1, 2, 4}},
      // Ids outside what the game uses are read as absent.
      {Json::parse("[0, 9223372036854775807, 2147483648, 18446744073709551615, 1e300, 6]"), {6}},
      {"9223372036854775807,7, 99999999999999999999", {7}},
      {Json(), {}},
      {Json::object(), {}},
      {"", {}},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(ids(value), expected) << value.dump();
}

TEST(CardCounts, ReadsObjectsOrCountsFlatLists) {
  using Counts = std::vector<std::pair<int64_t, int64_t>>;
  // An object without a quantity counts as one card, and its id may be text, so {"CardId":"8"}
  // gives {8, 1}. A flat list is counted by repeats: [5,5,6] gives two of 5 and one of 6. Objects
  // without a usable id are skipped, and comma text, which ids accepts, gives nothing here.
  EXPECT_EQ(card_counts(Json::parse(R"([{"cardId":5,"quantity":2}])")), (Counts{{5, 2}}));
  EXPECT_EQ(card_counts(Json::parse(R"([{"CardId":"8"},{"id":9,"Quantity":3}])")),
            (Counts{{8, 1}, {9, 3}}));
  EXPECT_EQ(card_counts(Json::parse("[5,5,6]")), (Counts{{5, 2}, {6, 1}}));
  EXPECT_EQ(card_counts(Json::parse(R"([{"name":"x"},{"cardId":null}])")), Counts{});
  EXPECT_EQ(card_counts(Json("5,5")), Counts{});
}

TEST(EntryMeta, ReadsTheHead) {
  // The time is on a 12-hour clock, so 3 PM becomes hour 15. The method name ends before the "("
  // of a response.
  auto meta = entry_meta("1/2/2024 3:04:05 PM\n<== RankGetCombinedRankInfo(abc-1)\n{}");
  EXPECT_EQ(meta.ts, "2024-01-02T15:04:05");
  EXPECT_EQ(meta.hour, 15);
  EXPECT_EQ(meta.direction, "<==");
  EXPECT_EQ(meta.method, "RankGetCombinedRankInfo");

  // Neither a time nor a space after the arrow is required. The name keeps its dots and ends where
  // the JSON begins.
  meta = entry_meta("==>Draft.Pick.Thing{\"a\":1}");
  EXPECT_EQ(meta.ts, "");
  EXPECT_EQ(meta.direction, "==>");
  EXPECT_EQ(meta.method, "Draft.Pick.Thing");

  // 12 AM is hour 0 and 12 PM stays 12; hours 0 and 13 do not exist on this clock. Days are
  // checked against the calendar, so 29 February passes in 2024 but not in 2023. A time that fails
  // these checks costs only the timestamp: direction and method are still read, so the entry can
  // still be decoded.
  const std::pair<std::string, std::string> times[] = {
      {"12/31/2023 12:00:00 AM ==> X", "2023-12-31T00:00:00"},
      {"2/29/2024 12:59:59 PM ==> X", "2024-02-29T12:59:59"},
      {"13/1/2024 1:00:00 PM ==> X", ""},
      {"1/1/2024 0:00:00 PM ==> X", ""},
      {"1/1/2024 13:00:00 PM ==> X", ""},
      {"2/30/2024 1:00:00 PM ==> X", ""},
      {"2/29/2023 1:00:00 PM ==> X", ""},
  };
  for (const auto& [head, ts] : times) {
    meta = entry_meta(head);
    EXPECT_EQ(meta.ts, ts) << head;
    EXPECT_EQ(meta.direction, "==>") << head;
    EXPECT_EQ(meta.method, "X") << head;
  }
  // Other clocks and layouts do not match at all.
  for (const std::string head :
       {"1/2/2024 15:04:05 ==> X", "2024-01-02 3:04:05 PM ==> X", "Draft.Notify {}", "<== (1)"}) {
    meta = entry_meta(head);
    EXPECT_EQ(meta.direction, "") << head;
    EXPECT_EQ(meta.method, "") << head;
    EXPECT_FALSE(meta.hour) << head;
  }
}

TEST(FirstJson, FindsTheFirstBalancedObject) {
  // Braces inside a string must not count towards the balance, and the escaped quote must not end
  // the string. The value here is }{"} and a plain brace count would stop at its first character.
  EXPECT_EQ(first_json(R"(x {"a":"}{\"}"} {"b":1})"), Json::parse(R"({"a":"}{\"}"})"));
  EXPECT_EQ(first_json(R"(a {"b":{"c":[1,{}]}} tail)"), Json::parse(R"({"b":{"c":[1,{}]}})"));
  EXPECT_FALSE(first_json(R"({"a":1)"));
  EXPECT_FALSE(first_json("no braces"));
  // An invalid first object is not followed by a second try further on.
  EXPECT_FALSE(first_json(R"({bad} {"a":1})"));
  // Balanced, but not valid JSON, because an object needs a key. Nesting this deep must give no
  // result rather than exhaust the stack.
  EXPECT_FALSE(first_json(std::string(100000, '{') + std::string(100000, '}')));
}

// A value that is already an object passes through, and text is parsed. Text holding a bare
// number, broken text and a plain number are all refused, so callers get a container or nothing.
TEST(LoadsMaybe, UndoesTheSecondJsonLayer) {
  EXPECT_EQ(loads_maybe(Json::parse("{\"a\":1}")), Json::parse("{\"a\":1}"));
  EXPECT_EQ(loads_maybe(Json("[1]")), Json::parse("[1]"));
  EXPECT_FALSE(loads_maybe(Json("7")));
  EXPECT_FALSE(loads_maybe(Json("{oops")));
  EXPECT_FALSE(loads_maybe(Json(3)));
}

TEST(DecodeEntry, JoinRequestOnlyWhenSentByTheClient) {
  const Json request = {{"EventName", "PremierDraft_XYZ_20240730"}};
  // The request is quoted with nested because it is JSON text inside the outer object. The outer
  // "id" becomes event_id, while the name, format and set code come from the inner text.
  const auto payload =
      payload_of("==> EventJoin {\"id\":\"j-1\",\"request\":" + nested(request) + "}");
  EXPECT_EQ(payload, Json::parse(R"({"event_name":"PremierDraft_XYZ_20240730",
      "format":"PremierDraft","set_code":"XYZ","event_id":"j-1"})"));
  // A request that is not JSON: its fields come from the body itself.
  EXPECT_EQ(payload_of(R"(==> EventJoin {"EventName":"Sealed_XYZ_1","request":"oops"})")["format"],
            "Sealed");
  // The same fields in a response open no event by themselves; a response needs a sealed course
  // record for that, as the last test shows.
  EXPECT_TRUE(decode("<== EventJoin(j-1)\n{\"EventName\":\"PremierDraft_XYZ_1\"}").empty());
}

TEST(DecodeEntry, HumanPackAndPick) {
  // SelfPack is 0, which counts as absent, so the pack number comes from PackNumber, 2. The stray
  // "abc" in the card text is dropped without losing the cards around it.
  auto payload = payload_of(
      R"(Draft.Notify {"draftId":"d","SelfPack":0,"PackNumber":2,"SelfPick":3,"PackCards":"101, 102,abc, 103"})");
  EXPECT_EQ(payload, Json::parse(R"({"pack":2,"pick":3,"arena_ids":[101,102,103],"draft_id":"d",
      "source":"notify","num_to_pick":1})"));
  EXPECT_TRUE(decode(R"(Draft.Notify {"draftId":"d","SelfPack":1})").empty());
  // The pack is the object after the word, not an earlier one.
  EXPECT_EQ(payload_of(R"({"x":1} Draft.Notify {"PackCards":[7]})")["arena_ids"],
            Json::parse("[7]"));

  // The key is spelled "grpIds" here and "GrpIds" elsewhere, and the pack number is text; both
  // must be read like the usual form.
  const Json request = {{"DraftId", "d"}, {"grpIds", {5}}, {"Pack", "2"}, {"Pick", 4}};
  payload = payload_of("==> EventPlayerDraftMakePick {\"request\":" + nested(request) + "}");
  EXPECT_EQ(payload, Json::parse(R"({"pack":2,"pick":4,"arena_ids":[5],"draft_id":"d"})"));
  EXPECT_TRUE(decode("<== EventPlayerDraftMakePick(1)\n{\"GrpIds\":[5]}").empty());
}

TEST(DecodeEntry, CompletionFromRequestAndResponse) {
  const Json request = {{"EventName", "PremierDraft_XYZ_1"}};
  EXPECT_EQ(payload_of("==> DraftCompleteDraft {\"request\":" + nested(request) + "}"),
            Json::parse(R"({"arena_ids":[],"event_name":"PremierDraft_XYZ_1"})"));
  const Json inner = {{"CardPool", {1, 2}}};
  // The outer CardPool is empty, so the cards are taken from the Payload text, while the event
  // name still comes from the outer body.
  EXPECT_EQ(payload_of("<== DraftCompleteDraft(1)\n{\"CardPool\":[],\"InternalEventName\":\"E\","
                       "\"Payload\":" +
                       nested(inner) + "}"),
            Json::parse(R"({"arena_ids":[1,2],"event_name":"E"})"));
  EXPECT_EQ(payload_of(R"(<== DraftCompleteDraft(1) {"cardPool":"3,4"})")["arena_ids"],
            Json::parse("[3,4]"));
}

TEST(DecodeEntry, BotDraftStatusPickAndCompletion) {
  // These messages count packs and picks from zero, and the events count from one: PackNumber 0
  // and PickNumber 2 become pack 1, pick 3. A NumCardsToPick of 0 is raised to 1.
  const Json status = {{"DraftStatus", "PickNext"}, {"EventName", "QuickDraft_XYZ_20240801"},
                       {"PackNumber", 0},           {"PickNumber", 2},
                       {"NumCardsToPick", 0},       {"DraftPack", {"11", "12"}},
                       {"PickedCards", {"9"}}};
  auto events = decode("<== BotDraftDraftStatus(1)\n{\"CurrentModule\":\"BotDraft\",\"Payload\":" +
                       nested(status) + "}");
  ASSERT_EQ(kinds(events), "pack,event_join");
  EXPECT_EQ(events[0].payload, Json::parse(R"({"pack":1,"pick":3,"arena_ids":[11,12],
      "source":"bot","num_to_pick":1,"event_name":"QuickDraft_XYZ_20240801",
      "format":"QuickDraft","set_code":"XYZ","picked_so_far":[9]})"));
  EXPECT_EQ(events[1].payload, Json::parse(R"({"event_name":"QuickDraft_XYZ_20240801",
      "format":"QuickDraft","set_code":"XYZ"})"));

  // Once the draft is completed, the cards come from PickedCards, giving [9], and the DraftPack
  // still in the message is ignored.
  Json done = status;
  done["DraftStatus"] = "Completed";
  events = decode("<== BotDraftDraftPick(2)\n{\"Payload\":" + nested(done) + "}");
  ASSERT_EQ(kinds(events), "complete");
  EXPECT_EQ(events[0].payload,
            Json::parse(R"({"arena_ids":[9],"event_name":"QuickDraft_XYZ_20240801"})"));

  Json other = status;
  other["DraftStatus"] = "Waiting";
  EXPECT_TRUE(decode("<== BotDraftDraftStatus(3)\n{\"Payload\":" + nested(other) + "}").empty());

  // The request has no PickNumber, which reads as 0 and is counted up to pick 1; PackNumber 1
  // becomes pack 2.
  Json pick_request = {{"PickInfo", Json::parse(R"({"CardIds":["12"],"PackNumber":1})")}};
  events = decode("==> BotDraftDraftPick {\"request\":" + nested(pick_request) + "}");
  ASSERT_EQ(kinds(events), "pick");
  EXPECT_EQ(events[0].payload, Json::parse(R"({"pack":2,"pick":1,"arena_ids":[12]})"));
  // PickInfo may itself be JSON text.
  pick_request["PickInfo"] = pick_request["PickInfo"].dump();
  EXPECT_EQ(kinds(decode("==> BotDraftDraftPick {\"request\":" + nested(pick_request) + "}")),
            "pick");
  // A course list naming a bot draft passes the word test but holds no pack.
  EXPECT_TRUE(decode(R"(<== Other(1) {"CurrentModule":"BotDraft","Courses":[]})").empty());
}

// A pack or pick number the game cannot have written reads as absent: no overflow when the bot
// draft's numbers are counted up, no absurd pack on screen.
TEST(DecodeEntry, NumbersOutOfRangeReadAsAbsent) {
  // The second value is what remains after the range check: 1000 is the largest number accepted,
  // and refused ones read as 0. Bot entries then add one, so 1000 is shown as 1001 and a refused
  // number as 1. Text is held to the same limit as numbers.
  const std::pair<Json, int> numbers[] = {
      {Json::parse("9223372036854775807"), 0},
      {Json::parse("18446744073709551615"), 0},
      {-1, 0},
      {1001, 0},
      {"99999999999999999999", 0},
      {Json::parse("1e300"), 0},
      {1000, 1000},
      {2, 2},
  };
  for (const auto& [number, expected] : numbers) {
    // DraftStatus is left out, and a pack is expected all the same, so a missing status must not
    // be treated like an unknown one such as "Waiting".
    const Json status = {{"PackNumber", number},
                         {"PickNumber", number},
                         {"NumCardsToPick", number},
                         {"DraftPack", {1}}};
    const Json bot = payload_of("<== BotDraftDraftStatus(1)\n{\"Payload\":" + nested(status) + "}");
    EXPECT_EQ(bot["pack"], expected + 1) << number;
    EXPECT_EQ(bot["pick"], expected + 1) << number;
    // The number of cards to pick is a quantity, not a position, so it is not counted up; only an
    // absent value is replaced by 1.
    EXPECT_EQ(bot["num_to_pick"], expected ? expected : 1) << number;
    const Json pick_request = {{"PickInfo", {{"CardIds", {1}}, {"PackNumber", number}}}};
    EXPECT_EQ(
        payload_of("==> BotDraftDraftPick {\"request\":" + nested(pick_request) + "}")["pack"],
        expected + 1)
        << number;
    // Human draft messages already count from one, so the numbers are passed on unchanged and 0
    // stands for an absent one.
    const Json notify = {{"SelfPack", number}, {"SelfPick", number}, {"PackCards", "5"}};
    const Json human = payload_of("Draft.Notify " + notify.dump());
    EXPECT_EQ(human["pack"], expected) << number;
    EXPECT_EQ(human["pick"], expected) << number;
  }
}

TEST(DecodeEntry, AccountResponses) {
  // A limited season of 0 counts as absent and the constructed one, 80, is used. The null level is
  // left out of the payload instead of being stored as null.
  auto events = decode(
      R"(<== RankGetCombinedRankInfo(1) {"limitedSeasonOrdinal":0,"constructedSeasonOrdinal":80,
         "limitedClass":"Gold","limitedLevel":null})");
  ASSERT_EQ(kinds(events), "rank");
  EXPECT_EQ(events[0].payload, Json::parse(R"({"season":80,"limited_class":"Gold"})"));
  EXPECT_TRUE(decode(R"(<== RankGetCombinedRankInfo(1) {"other":1})").empty());
  EXPECT_TRUE(decode(R"(==> RankGetCombinedRankInfo {"limitedClass":"Gold"})").empty());

  EXPECT_EQ(payload_of(R"(<== StartHook(1) {"InventoryInfo":{"Gold":50}})"),
            Json::parse(R"({"gold":50})"));
  // A set listed twice keeps its last count: "A" ends as 4, not 1 + 4. A missing count is 0, a
  // numeric set code becomes the text "7", and an item that is not an object is skipped.
  EXPECT_EQ(payload_of(R"(<== StartHook(1) {"InventoryInfo":{"Boosters":[{"SetCode":"A","Count":1},
      {"SetCode":"B"},"junk",{"SetCode":"A","Count":"4"},{"SetCode":7,"Count":2}]}})"),
            Json::parse(R"({"boosters":{"A":4,"B":0,"7":2}})"));
  EXPECT_TRUE(decode(R"(<== StartHook(1) {"InventoryInfo":[1]})").empty());
  EXPECT_TRUE(decode(R"(<== StartHook(1) {"InventoryInfo":{"Boosters":[]}})").empty());

  // The 7 between the courses is skipped without losing its neighbours. Course "b", with only an
  // id, still gives an event with an empty name. The main deck is turned into id and count pairs,
  // [1,1,2] into [[1,2],[2,1]], but the pool stays a flat list, and its key is left out when the
  // course has none.
  events = decode(R"(<== EventGetCoursesV2(1) {"Courses":[
      {"CourseId":"a","InternalEventName":"PremierDraft_XYZ_1","CurrentWins":"3","CardPool":[1,1],
       "CourseDeck":{"MainDeck":[1,1,2]},"CourseDeckSummary":{"DeckId":"d","Name":"n"}},
      7,
      {"CourseId":"b"},
      {"CourseId":"c","InternalEventName":"Sealed_ABC_2","CurrentLosses":2}]})");
  ASSERT_EQ(kinds(events), "course,course,course");
  EXPECT_EQ(events[0].payload, Json::parse(R"({"event_name":"PremierDraft_XYZ_1",
      "format":"PremierDraft","set_code":"XYZ","course_id":"a","module":null,"wins":3,"losses":0,
      "deck_id":"d","deck_name":"n","main":[[1,2],[2,1]],"sideboard":[],"pool":[1,1]})"));
  EXPECT_EQ(events[1].payload["event_name"], "");
  EXPECT_FALSE(events[1].payload.contains("pool"));
  EXPECT_EQ(events[2].payload["losses"], 2);
  EXPECT_TRUE(decode(R"(<== EventGetCoursesV2(1) {"Courses":{"a":1}})").empty());
}

// A request entry as the client writes it: the arguments as JSON text under "request", or, in
// older clients, that text wrapped in an envelope whose "Payload" text holds the arguments.
std::string request_entry(const std::string& method, const Json& arguments, bool wrapped = false) {
  // dump() returns text, so `request` holds a JSON string, not an object, and is quoted once more
  // when the entry is written. Wrapping adds one more layer of text around it.
  Json request = arguments.dump();
  if (wrapped) request = Json({{"Type", 1908}, {"TransId", "t-1"}, {"Payload", request}}).dump();
  return "==> " + method + " " + Json({{"id", "r-1"}, {"request", request}}).dump();
}

struct SameEventsCase {
  std::string label, entry, current;
};

// Each older shape gives exactly the events of the shape the current client writes.
TEST(DecodeEntry, OlderShapesGiveTheEventsOfTheCurrentOnes) {
  const Json join = {{"EventName", "PremierDraft_XYZ_1"}};
  const Json pick = {{"DraftId", "d"}, {"GrpIds", {5}}, {"Pack", 1}, {"Pick", 2}};
  const Json single_pick = {{"DraftId", "d"}, {"GrpId", 5}, {"Pack", 1}, {"Pick", 2}};
  const Json bot_pick = {{"PickInfo", {{"CardIds", {"12"}}, {"PackNumber", 1}, {"PickNumber", 4}}}};
  const Json single_bot_pick = {
      {"PickInfo", {{"CardId", "12"}, {"PackNumber", 1}, {"PickNumber", 4}}}};
  const Json status_request = {{"EventName", "QuickDraft_XYZ_20250101"}};
  const Json done = {{"EventName", "PremierDraft_XYZ_1"}};
  const Json business = Json::parse(R"({"DraftId":"d","EventId":"PremierDraft_XYZ_1",
      "PackNumber":2,"PickNumber":3,"PickGrpId":7,"CardsInPack":[7,8]})");
  const std::string status_body = "{\"Payload\":" +
                                  nested({{"DraftStatus", "PickNext"},
                                          {"EventName", "QuickDraft_XYZ_1"},
                                          {"DraftPack", {21, 22}}}) +
                                  "}";
  const std::string completed_body =
      "{\"Payload\":" + nested({{"DraftStatus", "Completed"}, {"PickedCards", {21}}}) + "}";
  const SameEventsCase cases[] = {
      {"join", request_entry("Event_Join", join), request_entry("EventJoin", join)},
      {"join, wrapped", request_entry("Event_Join", join, true), request_entry("EventJoin", join)},
      {"pick of one id", request_entry("Event_PlayerDraftMakePick", single_pick),
       request_entry("EventPlayerDraftMakePick", pick)},
      {"pick, wrapped", request_entry("EventPlayerDraftMakePick", pick, true),
       request_entry("EventPlayerDraftMakePick", pick)},
      {"bot pick of one id", request_entry("BotDraft_DraftPick", single_bot_pick),
       request_entry("BotDraftDraftPick", bot_pick)},
      {"bot pick, wrapped", request_entry("BotDraft_DraftPick", bot_pick, true),
       request_entry("BotDraftDraftPick", bot_pick)},
      {"bot status request", request_entry("BotDraft_DraftStatus", status_request, true),
       request_entry("BotDraftDraftStatus", status_request)},
      {"bot status", "<== BotDraft_DraftStatus(1)\n" + status_body,
       "<== BotDraftDraftStatus(1)\n" + status_body},
      {"bot completion", "<== BotDraft_DraftPick(1)\n" + completed_body,
       "<== BotDraftDraftPick(1)\n" + completed_body},
      {"completion request, wrapped", request_entry("DraftCompleteDraft", done, true),
       request_entry("DraftCompleteDraft", done)},
      {"business record, wrapped", request_entry("LogBusinessEvents", business, true),
       request_entry("LogBusinessEvents", business)},
  };
  for (const auto& c : cases) {
    const auto expected = decode(c.current);
    // Without this check, two shapes that both decode to nothing would compare equal and the case
    // would pass without testing anything.
    ASSERT_FALSE(expected.empty()) << c.label;
    EXPECT_EQ(testing::lines(decode(c.entry)), testing::lines(expected)) << c.label;
  }
}

// A pick that names no card (an older single id of 0, a list of nothing usable) is no pick: it
// would put nothing in the pool at pack 0, pick 0.
TEST(DecodeEntry, PickWithoutCardsIsNoPick) {
  // In the last case the ids are text without a number, which leaves an empty list just like the
  // first one.
  const Json picks[] = {
      {{"GrpIds", Json::array()}, {"Pack", 1}, {"Pick", 1}},
      {{"GrpId", 0}, {"Pack", 1}, {"Pick", 1}},
      {{"grpIds", "abc"}},
  };
  for (const auto& request : picks) {
    EXPECT_TRUE(decode(request_entry("EventPlayerDraftMakePick", request)).empty()) << request;
    EXPECT_TRUE(decode(request_entry("Event_PlayerDraftMakePick", request)).empty()) << request;
  }
  for (const Json& info : {Json({{"CardIds", {"x"}}}), Json({{"CardId", nullptr}})})
    EXPECT_TRUE(decode(request_entry("BotDraftDraftPick", {{"PickInfo", info}})).empty()) << info;
}

// The status request opens a Quick draft: it names the event, without a join's id.
TEST(DecodeEntry, BotStatusRequestNamesTheEvent) {
  const auto events =
      decode(request_entry("BotDraftDraftStatus", {{"EventName", "QuickDraft_XYZ_20250101"}}));
  ASSERT_EQ(kinds(events), "event_join");
  EXPECT_EQ(events[0].payload, Json::parse(R"({"event_name":"QuickDraft_XYZ_20250101",
      "format":"QuickDraft","set_code":"XYZ"})"));
  // An event name whose format is not recognised opens no draft, nor does a request without a
  // name.
  EXPECT_TRUE(decode(request_entry("BotDraftDraftStatus", {{"EventName", "Jumpstart_1"}})).empty());
  EXPECT_TRUE(decode(request_entry("BotDraftDraftStatus", Json::object())).empty());
}

TEST(DecodeEntry, BusinessRecordOfAPickGivesThePackSeen) {
  // Pack and pick count from one here, unlike in the bot draft messages, and are not shifted. The
  // whole CardsInPack list becomes arena_ids, and the chosen cards go to `picked`.
  const Json record = Json::parse(R"({"PlayerId":null,"DraftId":"d-1",
      "EventId":"PickTwoDraft_XYZ_20250101","SeatNumber":2,"PackNumber":1,"PickNumber":1,
      "PickGrpIds":[103,104],"CardsInPack":[101,102,103,104],"EventType":24})");
  EXPECT_EQ(payload_of(request_entry("LogBusinessEvents", record)),
            Json::parse(R"({"pack":1,"pick":1,"arena_ids":[101,102,103,104],"picked":[103,104],
      "draft_id":"d-1","event_name":"PickTwoDraft_XYZ_20250101","format":"PickTwoDraft",
      "set_code":"XYZ"})"));

  // Without the pack, the pick or its place there is nothing to record; other business events
  // (scene changes, timings) give nothing.
  const std::pair<const char*, Json> incomplete[] = {{"CardsInPack", Json::array()},
                                                     {"PickGrpIds", nullptr},
                                                     {"PackNumber", 0},
                                                     {"PickNumber", nullptr}};
  for (const auto& [key, value] : incomplete) {
    // Each case damages a fresh copy, so exactly one field is wrong and a failure points to that
    // field.
    Json damaged = record;
    damaged[key] = value;
    EXPECT_TRUE(decode(request_entry("LogBusinessEvents", damaged)).empty()) << key;
  }
  EXPECT_TRUE(decode(request_entry("LogBusinessEvents",
                                   {{"DraftId", "d-1"}, {"EventType", 12}, {"SceneName", "Draft"}}))
                  .empty());
}

// A real pack has fifteen cards or so. A longer list is damage, whichever message and shape it
// comes in: the entry offers no pack (nor a pack seen). The longest pack there can be is read.
TEST(DecodeEntry, APackLongerThanAnyPackOffersNoPack) {
  // Tests both sides of the limit: MAX_PACK_CARDS cards are still read in full, while one more
  // makes the entry give no event at all, not a shortened pack.
  for (const std::size_t size : {MAX_PACK_CARDS, MAX_PACK_CARDS + 1, std::size_t{20000}}) {
    SCOPED_TRACE(size);
    Json cards = Json::array();
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
      cards.push_back(70000 + i);
      text += (i ? "," : "") + std::to_string(70000 + i);
    }
    // Without an EventName the bot status gives only the pack; with one, an event_join would
    // follow it and the expected kind would not match.
    const Json bot = {{"DraftStatus", "PickNext"}, {"DraftPack", cards}};
    const Json record = {{"DraftId", "d-1"},
                         {"PackNumber", 1},
                         {"PickNumber", 1},
                         {"PickGrpIds", {70000}},
                         {"CardsInPack", cards}};
    const std::pair<std::string, std::string> entries[] = {
        {"Draft.Notify " + Json({{"PackNumber", 1}, {"PackCards", cards}}).dump(), "pack"},
        {"Draft.Notify " + Json({{"PackNumber", 1}, {"PackCards", text}}).dump(), "pack"},
        {"<== BotDraftDraftStatus(1)\n{\"Payload\":" + nested(bot) + "}", "pack"},
        {request_entry("LogBusinessEvents", record), "seen_pack"},
    };
    for (const auto& [entry, kind] : entries) {
      const auto events = decode(entry);
      if (size > MAX_PACK_CARDS) {
        EXPECT_EQ(kinds(events), "") << kind;
        continue;
      }
      ASSERT_EQ(kinds(events), kind);
      EXPECT_EQ(events[0].payload["arena_ids"], cards);
    }
  }
}

// A sealed event's pool stands in the course record of the answers that carry one; the course
// list and a finished draft's answer already give their pools their own way.
TEST(DecodeEntry, SealedCourseRecordGivesThePool) {
  const Json course = {{"CourseId", "c-1"},
                       {"InternalEventName", "Sealed_XYZ_20250301"},
                       {"CurrentModule", "DeckBuilding"},
                       {"CardPool", {701, 702, 702}}};
  // One answer gives two events, the join first and then the pool as "complete". The id in the
  // head, j-1, does not appear as event_id.
  auto events = decode("<== EventJoin(j-1)\n" + Json({{"Course", course}}).dump());
  ASSERT_EQ(kinds(events), "event_join,complete");
  EXPECT_EQ(events[0].payload, Json::parse(R"({"event_name":"Sealed_XYZ_20250301",
      "format":"Sealed","set_code":"XYZ"})"));
  EXPECT_EQ(events[1].payload,
            Json::parse(R"({"arena_ids":[701,702,702],"event_name":"Sealed_XYZ_20250301"})"));

  Json trad = course;
  trad["InternalEventName"] = "TradSealed_XYZ_1";
  // The course record is found at the top level of the answer as well as under "Course", and also
  // inside Payload text.
  EXPECT_EQ(kinds(decode("<== EventSetDeckV2(1)\n" + trad.dump())), "event_join,complete");
  EXPECT_EQ(kinds(decode("<== Event_Join(1)\n{\"Payload\":" + nested({{"Course", course}}) + "}")),
            "event_join,complete");

  Json drafted = course;
  drafted["InternalEventName"] = "PremierDraft_XYZ_1";
  Json unopened = course;
  unopened["CardPool"] = Json::array();
  // A drafted event's pool and a sealed pool that is still empty give nothing at all, not even the
  // join.
  for (const Json& other : {drafted, unopened})
    EXPECT_TRUE(decode("<== EventJoin(1)\n" + Json({{"Course", other}}).dump()).empty()) << other;
  // The same sealed course must not be reported twice: the course list gives only "course", and
  // the completion answer gives a single "complete" without a join.
  const Json list = {{"Courses", Json::array({course})}};
  EXPECT_EQ(kinds(decode("<== EventGetCoursesV2(1)\n" + list.dump())), "course");
  EXPECT_EQ(kinds(decode("<== DraftCompleteDraft(1)\n" + course.dump())), "complete");
}

}  // namespace
}  // namespace pellwyn::arena
