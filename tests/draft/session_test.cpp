/*
 * Drives a DraftSession with log packs, picks, screen matches, courses and analyses, and checks
 * its public fields after each step. Cards come from a small catalog the fixture writes to disk,
 * and an id it lacks becomes a placeholder named "Unknown" plus the id. Most tests call the
 * session's methods directly, while the last feeds decoded events through apply_event, which must
 * lead to the same kind of state. Order matters throughout: a consumed key stays fixed, a pack
 * re-opens a completed session, and a first pack after picks starts a new draft.
 */
#include "draft/session.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <array>
#include <cstdlib>
#include <fstream>

#include "core/config.h"

namespace pellwyn::draft {
namespace {

const char* const DOT = " \u00B7 ";

// A catalog of set TST read from cache files in a private data directory; no request is made
// (the fresh, empty ratings file stands in for 17lands and the sources point nowhere).
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    Json rows = Json::array();
    // Ids run from 1001 in the order of NAMES: Bravo 1001, Alpha 1002, Charlie 1003, Delta 1004,
    // Echo 1005, Foxtrot 1006, Golf 1007, Hotel 1008. The tests use these numbers directly.
    for (size_t i = 0; i < NAMES.size(); ++i)
      rows.push_back({{"name", NAMES[i]}, {"arena_id", 1001 + i}});
    // The stream is a temporary, so the file is closed and complete before the catalog is asked to
    // read it.
    std::ofstream(cache_ / "scryfall3_TST.json") << rows.dump();
    std::ofstream(cache_ / "17lands_TST_PremierDraft.json") << "[]";
  }

  // The catalog stays empty until this is called; a test that needs it unloaded uses catalog_
  // itself.
  data::Catalog& loaded() {
    catalog_.ensure("TST");
    return catalog_;
  }

  static std::vector<std::string> names(const std::vector<CardPtr>& cards) {
    std::vector<std::string> out;
    for (const auto& c : cards) out.push_back(c->name);
    return out;
  }

  // Bravo stands before Alpha, so a list sorted by name would not pass for one in log order.
  static constexpr std::array<const char*, 8> NAMES = {"Bravo", "Alpha",   "Charlie", "Delta",
                                                       "Echo",  "Foxtrot", "Golf",    "Hotel"};
  // The order of these three members matters: the cache path comes from the directory and the
  // catalog from the path. Destruction runs the other way, so the directory outlives the catalog.
  QTemporaryDir dir_;
  std::filesystem::path cache_ = dir_.path().toStdString();
  data::Catalog catalog_{
      data::CatalogSources{"http://127.0.0.1:1", "http://127.0.0.1:1", "http://127.0.0.1:1"},
      cache_};
};

// Without a name the match stands for a slot that was seen but not identified. With one, only the
// name is filled in, so the session has to find the catalog's card by name.
SlotMatch match(int index, std::optional<std::string> name) {
  SlotMatch m;
  m.index = index;
  if (name) {
    m.card = Card{};
    m.card->name = *name;
  }
  return m;
}

TEST_F(SessionTest, LogPackPickAndCompletionWithStatusTexts) {
  DraftSession s(loaded());
  EXPECT_EQ(s.status, "Waiting for a draft");
  s.set_event(std::nullopt, "", "TST");
  EXPECT_EQ(s.status, "Draft TST");
  // Absent or empty arguments do not wipe what is known. The set is still TST after this call, and
  // the next one, which passes no format, still shows PremierDraft.
  s.set_event("PremierDraft_TST_20260101", "PremierDraft", "");
  EXPECT_EQ(s.set_code, "TST");
  s.set_event(std::nullopt, "", "TST");
  EXPECT_EQ(s.status, "PremierDraft TST");

  s.apply_log_pack(1, 1, {1001, 1002, 9999});
  EXPECT_EQ(names(s.pack), (std::vector<std::string>{"Bravo", "Alpha", "Unknown 9999"}));
  // The slots run parallel to the pack and are empty here, because the log says nothing of
  // positions on the screen.
  EXPECT_EQ(s.pack_slots, std::vector<std::optional<int>>(3));
  EXPECT_EQ(to_text(s.source), "log");
  EXPECT_EQ(s.status, std::string("P1P1") + DOT + "3 in pack" + DOT + "0 pooled");

  // A pick may carry more than one card. It empties the pack on offer and adds its cards to the
  // pool.
  s.apply_log_pick(1, 1, {1002, 1003});
  EXPECT_TRUE(s.pack.empty());
  EXPECT_EQ(names(s.pool), (std::vector<std::string>{"Alpha", "Charlie"}));
  EXPECT_EQ(s.status, std::string("Picked Alpha, Charlie") + DOT + "pool 2");

  // Without a list the pool stays as it was; the call with a list below replaces the pool
  // outright.
  s.complete();
  EXPECT_TRUE(s.completed);
  EXPECT_EQ(s.pool.size(), 2u);
  EXPECT_EQ(s.status, std::string("Draft done") + DOT + "2 cards");
  s.complete(std::vector<int64_t>{1004, 1005, 1006});
  EXPECT_EQ(names(s.pool), (std::vector<std::string>{"Delta", "Echo", "Foxtrot"}));

  s.apply_log_pack(2, 1, {1007});  // a pack re-opens a completed session
  EXPECT_FALSE(s.completed);
  // This pack is at 2,1, so the pool survives. Only a first pack after picks clears it.
  EXPECT_EQ(s.pool.size(), 3u);
}

TEST_F(SessionTest, FirstPickStartsANewDraftOnlyAfterPicks) {
  DraftSession s(loaded());
  s.set_event("PremierDraft_TST_1", "PremierDraft", "TST");
  s.event_id = "join-1";
  // The arguments after the ids are the number of cards to pick, the picks so far and the draft's
  // id.
  s.apply_log_pack(1, 1, {1001, 1002}, 1, std::nullopt, "draft-A");
  EXPECT_EQ(s.draft_id, "draft-A");
  // Besides returning the key, this call fixes it, which is what the last check of this test
  // depends on.
  EXPECT_EQ(s.consume_key(), "draft-A");
  s.apply_log_pick(1, 1, {1001});
  s.apply_log_pack(1, 2, {1003});
  ASSERT_EQ(s.seen.size(), 2u);

  // The pool, the seen packs, the draft id and the fixed key belong to the old draft and go. The
  // event's name, set and id stay, so the next key falls back to join-1.
  s.apply_log_pack(1, 1, {1004, 1005});  // the next draft of the same event
  EXPECT_TRUE(s.pool.empty());
  ASSERT_EQ(s.seen.size(), 1u);
  EXPECT_EQ(s.seen[0].names, (std::vector<std::string>{"Delta", "Echo"}));
  EXPECT_TRUE(s.draft_id.empty());
  EXPECT_EQ(s.event_name, "PremierDraft_TST_1");
  EXPECT_EQ(s.set_code, "TST");
  EXPECT_EQ(s.event_id, "join-1");
  EXPECT_EQ(s.consume_key(), "join-1");  // the old key was released
}

TEST_F(SessionTest, ReplayedPackPositionKeepsOneSeenRecordWithTheLaterNames) {
  DraftSession s(loaded());
  s.apply_log_pack(2, 3, {1001, 1002});
  // The same place in the draft overwrites its record, so a log that is read again adds no rows.
  s.apply_log_pack(2, 3, {1003});
  ASSERT_EQ(s.seen.size(), 1u);
  EXPECT_EQ(s.seen[0].names, std::vector<std::string>{"Charlie"});
  // An empty pack leaves no record.
  s.record_pack(2, 4, {});
  EXPECT_EQ(s.seen.size(), 1u);
}

TEST_F(SessionTest, BotPicksSoFarReplaceThePoolButNeverShrinkIt) {
  DraftSession s(loaded());
  s.apply_log_pick(1, 1, {1001, 1002, 1003, 1004, 1005, 1006});
  // Five picks against a pool of six: the shorter list is ignored.
  s.apply_log_pack(1, 7, {1008}, 1, std::vector<int64_t>{1001, 1002, 1003, 1004, 1005});
  EXPECT_EQ(s.pool.size(), 6u);
  // Seven picks are more than six, so this list replaces the pool, in its own order with Hotel
  // first.
  s.apply_log_pack(1, 8, {1008}, 2, std::vector<int64_t>{1008, 1007, 1006, 1005, 1004, 1003, 1002});
  EXPECT_EQ(names(s.pool).front(), "Hotel");
  EXPECT_EQ(s.pool.size(), 7u);
  EXPECT_EQ(s.num_to_pick, 2);
}

// The game records a human pick twice: the pick request, and a record of the pack it was made
// from, in either order and sometimes after the next pack arrived. The pack becomes a seen row,
// the pick joins the pool once, and the pack on offer is never replaced.
TEST_F(SessionTest, SeenPackOfAPickRecordsItOnceAndLeavesThePackOnOffer) {
  // The yardstick for the last check: a session that saw the same first pack as an ordinary offer.
  DraftSession offered(loaded());
  offered.apply_log_pack(1, 1, {1001, 1002, 1003});
  auto seen_pack = [](const char* payload) {
    return DraftEvent{"seen_pack", Json::parse(payload), true};
  };
  for (const bool request_first : {true, false}) {
    DraftSession s(loaded());
    if (request_first) s.apply_log_pick(1, 1, {1002});
    EXPECT_TRUE(s.apply_event(seen_pack(R"({"pack": 1, "pick": 1, "arena_ids": [1001, 1002, 1003],
        "picked": [1002], "draft_id": "d-1", "event_name": "PremierDraft_TST_1"})")));
    if (!request_first) s.apply_log_pick(1, 1, {1002});
    EXPECT_EQ(names(s.pool), std::vector<std::string>{"Alpha"}) << request_first;

    s.apply_log_pack(1, 2, {1004, 1005});
    // Alpha is already in the pool from this same pick, so the repeated record must not add it
    // again.
    s.apply_seen_pack(1, 1, {1001, 1002, 1003}, {1002});  // late: the next pack is on offer
    s.apply_seen_pack(1, 2, {1004, 1005}, {1005});        // no request logged for this pick
    EXPECT_EQ(names(s.pack), (std::vector<std::string>{"Delta", "Echo"})) << request_first;
    EXPECT_EQ(s.pick_number, 2) << request_first;
    EXPECT_EQ(names(s.pool), (std::vector<std::string>{"Alpha", "Echo"})) << request_first;
    // Two places in the draft make two rows, although each was reported twice.
    ASSERT_EQ(s.seen.size(), 2u) << request_first;
    // The first pack is known as if it had been on offer: a restarted client finds the same
    // identity for the draft.
    EXPECT_EQ(s.fingerprint(), offered.fingerprint()) << request_first;
  }
}

// The next human draft's first pack is only in its pick's record: after a completed draft, that
// record starts the new draft, whichever of the pick's two entries came first.
TEST_F(SessionTest, SeenFirstPackAfterACompletedDraftStartsTheNext) {
  DraftSession s(loaded());
  s.apply_log_pack(1, 1, {1001, 1002});
  s.apply_log_pick(1, 1, {1001});
  s.apply_seen_pack(1, 1, {1001, 1002}, {1001});
  // The final list puts Bravo and Charlie in the pool. Neither may survive into the next draft.
  s.complete(std::vector<int64_t>{1001, 1003});

  // This request comes before the record that reveals the new draft, so for a moment Delta belongs
  // to a session that is still marked as completed.
  s.apply_log_pick(1, 1, {1004});
  s.apply_seen_pack(1, 1, {1004, 1005, 1006}, {1004});
  EXPECT_FALSE(s.completed);
  // The old cards are gone and Delta is there once, although both the request and the record named
  // it.
  EXPECT_EQ(names(s.pool), std::vector<std::string>{"Delta"});
  ASSERT_EQ(s.seen.size(), 1u);
  EXPECT_EQ(s.seen[0].names, (std::vector<std::string>{"Delta", "Echo", "Foxtrot"}));

  s.apply_seen_pack(0, 0, {1007}, {1007});  // without a place in the draft it is no row
  EXPECT_EQ(s.seen.size(), 1u);
  EXPECT_EQ(s.pool.size(), 1u);
}

TEST_F(SessionTest, VisionFillsSlotsOfTheLogPackOrBecomesThePack) {
  DraftSession logged(loaded());
  logged.apply_log_pack(1, 4, {1001, 1002, 1003});
  const std::string status = logged.status;
  logged.apply_vision(
      {match(0, "Charlie"), match(1, std::nullopt), match(2, "Bravo"), match(3, "Zulu")});
  EXPECT_EQ(names(logged.pack), (std::vector<std::string>{"Bravo", "Alpha", "Charlie"}));
  // Slots are listed in pack order: Bravo was seen in slot 2, Alpha was not identified and Charlie
  // was in slot 0. Zulu is not in the log's pack and is ignored, as the log decides which cards
  // are there.
  EXPECT_EQ(logged.pack_slots, (std::vector<std::optional<int>>{2, std::nullopt, 0}));
  EXPECT_EQ(to_text(logged.source), "fused");
  EXPECT_EQ(logged.status, status);
  logged.apply_vision({match(0, std::nullopt)});  // nothing identified: nothing changes
  EXPECT_EQ(logged.pack_slots, (std::vector<std::optional<int>>{2, std::nullopt, 0}));

  DraftSession screen(loaded());
  // With no pack from the log the identified cards become the pack. The unidentified slot 1 is
  // left out, so the slots are 0 and 2, and the place defaults to 1,1.
  screen.apply_vision({match(0, "Delta"), match(1, std::nullopt), match(2, "Echo")});
  EXPECT_EQ(names(screen.pack), (std::vector<std::string>{"Delta", "Echo"}));
  EXPECT_EQ(screen.pack[0], loaded().get_by_name("Delta"));  // the catalog's own record
  EXPECT_EQ(screen.pack_slots, (std::vector<std::optional<int>>{0, 2}));
  EXPECT_EQ(screen.pack_number, 1);
  EXPECT_EQ(screen.pick_number, 1);
  EXPECT_EQ(to_text(screen.source), "vision");
  EXPECT_EQ(screen.status, std::string("P1P1") + DOT + "vision 2 cards");
  // The log names the same two cards the screen showed, so the source becomes fused, not log.
  screen.apply_log_pack(1, 1, {1004, 1005});
  EXPECT_EQ(to_text(screen.source), "fused");
}

TEST_F(SessionTest, CourseIsAdoptedOnlyForThisDraftEvent) {
  struct Case {
    std::string id, module, event;
    bool adopted;
  };
  // A course needs an id and a draft module, in either case of letters, and an event name that is
  // empty or equal to the session's own.
  const Case cases[] = {{"c1", "BotDraft", "PremierDraft_TST_1", true},
                        {"c1", "BotDraft", "", true},
                        {"c1", "DeckSelect", "", false},
                        {"c1", "BotDraft", "QuickDraft_TST_2", false},
                        {"", "BotDraft", "", false},
                        {"c1", "draft", "", true}};
  for (const auto& c : cases) {
    DraftSession s(loaded());
    s.event_name = "PremierDraft_TST_1";
    EXPECT_EQ(s.apply_course(c.id, c.module, c.event), c.adopted) << c.module << " " << c.event;
    EXPECT_EQ(s.draft_id, c.adopted ? c.id : "");
  }
  DraftSession s(loaded());
  EXPECT_TRUE(s.apply_course("c2", "BotDraft", ""));
  // The same course a second time returns false, as it changes nothing.
  EXPECT_FALSE(s.apply_course("c2", "BotDraft", ""));
}

TEST_F(SessionTest, DraftKeyPrefersIdsThenFingerprintAndStaysFixed) {
  DraftSession s(loaded());
  s.set_event("PremierDraft_TST_1", "PremierDraft", "TST");
  EXPECT_EQ(s.consume_key(), "PremierDraft_TST_1:TST");  // nothing to fix yet
  EXPECT_TRUE(s.draft_key().empty());
  s.apply_log_pack(1, 1, {1001, 1002, 1003});  // names Bravo, Alpha, Charlie
  s.apply_log_pack(1, 2, {1004});
  // The key is made of the event name, the set and a digest tied to the first pack. The exact text
  // is pinned because a restarted client has to arrive at the same one.
  EXPECT_EQ(s.fingerprint(), "PremierDraft_TST_1:TST:98de212fa91e");
  s.event_id = "join-7";
  // The event's id is preferred to the fingerprint, and this call fixes it as the key.
  EXPECT_EQ(s.consume_key(), "join-7");
  s.draft_id = "draft-9";
  EXPECT_TRUE(s.apply_course("course-3", "BotDraft", ""));
  // The draft id and the course arrived after the key was fixed, so they no longer change it.
  EXPECT_EQ(s.consume_key(), "join-7");

  DraftSession anonymous(loaded());
  anonymous.apply_vision({match(0, "Alpha")});
  // This placeholder is not fixed either, so the draft id that comes with the next pack can still
  // become the key.
  EXPECT_EQ(anonymous.consume_key(), "draft:?");
  anonymous.apply_log_pack(1, 1, {1002, 1001, 1003}, 1, std::nullopt, "d-1");
  EXPECT_EQ(anonymous.consume_key(), "d-1");
}

TEST_F(SessionTest, AnalysisIsDecodedLeniently) {
  DraftSession s(loaded());
  // Set beforehand to show that a new analysis ends the waiting and clears the old error.
  s.analyzing = true;
  s.analyze_error = "HTTP 500";
  s.set_analysis(Json::parse(R"({
    "picks": [{"name": "  Alpha ", "grade": "B+", "reason": "solid"},
              {"name": "   ", "grade": "A"}, {"name": "Bravo", "grade": null}, 17,
              {"name": "ÆTHER Adept", "grade": "C"}],
    "best": "Alpha", "second": null, "runnerUp": "Bravo", "colorsOpen": ["W", 2],
    "summary": "Go white.", "lane": [1], "table": {"open": "W"}, "pool": null})"));
  // Five entries give three grades: the blank name and the 17 are dropped. Keys are trimmed and in
  // lower case, Æ included, and a null grade becomes "?".
  ASSERT_EQ(s.grades.size(), 3u);
  EXPECT_EQ(s.grades.at("alpha").grade, "B+");
  EXPECT_EQ(s.grades.at("alpha").reason, "solid");
  EXPECT_EQ(s.grades.at("bravo").grade, "?");
  EXPECT_TRUE(s.grades.count("æther adept"));
  EXPECT_EQ(s.best_pick, "Alpha");
  EXPECT_EQ(s.second_pick, "");
  EXPECT_EQ(s.runner_up, "Bravo");
  EXPECT_EQ(s.colors_open, (std::vector<std::string>{"W", "2"}));
  // A lane that is a list, a table without known fields and a null pool give empty reads and do
  // not spoil the rest of the answer.
  EXPECT_TRUE(s.lane.commitment.empty());
  EXPECT_TRUE(s.table.colours.empty());
  EXPECT_FALSE(s.pool_read.present);
  EXPECT_FALSE(s.analyzing);
  EXPECT_TRUE(s.analyze_error.empty());

  s.set_analysis(Json("not an object"));
  // An answer that is no object still replaces the previous one, so the old grades are gone.
  EXPECT_TRUE(s.grades.empty());
  s.set_analysis(Json::parse(R"({"picks": [{"name": "Alpha", "grade": "A"}], "summary": "x"})"));
  s.analyzing = true;
  s.clear_analysis();
  EXPECT_TRUE(s.grades.empty());
  EXPECT_TRUE(s.ai_summary.empty());
  // Unlike set_analysis, clearing leaves this flag alone, so a request under way still shows as
  // running.
  EXPECT_TRUE(s.analyzing);
}

TEST_F(SessionTest, AdviceShowsGradedCardsBestAndSecondFirst) {
  DraftSession s(loaded());
  EXPECT_TRUE(s.advice().empty());
  s.apply_log_pack(1, 1, {1001, 1002, 1003, 1004, 1005});  // Bravo Alpha Charlie Delta Echo
  // Only Alpha and Echo get a slot; the other three are known from the log alone.
  s.apply_vision({match(4, "Alpha"), match(6, "Echo")});
  s.set_analysis(
      Json::parse(R"({"picks": [{"name": "bravo", "grade": "C"}, {"name": "Charlie", "grade": ""},
      {"name": "Echo", "grade": "A-", "reason": "bomb"}], "best": "ECHO", "second": "Charlie"})"));
  const auto rows = s.advice();
  // Bravo, Charlie and Echo have entries, matched without regard to case, while Alpha and Delta
  // are left out. Best and second lead, and Bravo follows.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].card.name, "Echo");
  EXPECT_EQ(rows[0].card.grade, "A-");
  EXPECT_EQ(rows[0].reason, "bomb");
  EXPECT_EQ(rows[0].slot, 6);
  EXPECT_EQ(rows[1].card.name, "Charlie");
  // An empty grade still counts as an entry, but is shown as "?".
  EXPECT_EQ(rows[1].card.grade, "?");
  EXPECT_EQ(rows[2].card.name, "Bravo");
  EXPECT_EQ(rows[2].slot, std::nullopt);
  // The rows hold their own copies of the cards, so the AI's grade must not leak into the shared
  // catalog.
  EXPECT_EQ(loaded().get_by_name("Echo")->grade, "?");  // the catalog's card is untouched

  s.set_analysis(Json::parse(R"({"picks": [{"name": "Zulu", "grade": "A"}]})"));
  const auto ungraded = s.advice();
  // No card of the pack has a grade, as Zulu is not in it. The whole pack is then shown in its own
  // order.
  ASSERT_EQ(ungraded.size(), 5u);
  for (const auto& row : ungraded) EXPECT_EQ(row.card.grade, "?");
  EXPECT_EQ(ungraded[1].slot, 4);
  EXPECT_EQ(ungraded[1].card.name, "Alpha");
}

TEST_F(SessionTest, ReresolveReplacesPlaceholdersMadeWhileTheCatalogLoaded) {
  DraftSession s(catalog_);  // not loaded yet
  s.apply_log_pick(1, 1, {1003, 4242});
  s.apply_log_pack(1, 2, {1001, 1002});
  EXPECT_EQ(names(s.pack), (std::vector<std::string>{"Unknown 1001", "Unknown 1002"}));
  // The session was given this same catalog, so loading it here is enough for reresolve to find
  // the cards.
  loaded();
  s.reresolve();
  EXPECT_EQ(names(s.pack), (std::vector<std::string>{"Bravo", "Alpha"}));
  // 4242 is missing from the loaded catalog too, so its placeholder stays in place.
  EXPECT_EQ(names(s.pool), (std::vector<std::string>{"Charlie", "Unknown 4242"}));
  EXPECT_EQ(s.pack[0], catalog_.get_by_arena_id(1001));
}

TEST_F(SessionTest, ResetReturnsToWaiting) {
  DraftSession s(loaded());
  s.set_event("E", "Sealed", "TST");
  s.event_id = "j";
  s.locked = true;
  s.apply_log_pack(1, 1, {1001}, 1, std::nullopt, "d");
  // Fixes the key as the draft id, so the check after the reset can tell whether it was released.
  s.consume_key();
  s.reset();
  EXPECT_EQ(s.status, "Waiting for a draft");
  EXPECT_EQ(to_text(s.source), "none");
  EXPECT_EQ(s.pack_number, 0);
  EXPECT_TRUE(s.pack.empty() && s.seen.empty() && s.event_id.empty() && s.draft_id.empty());
  EXPECT_FALSE(s.locked);
  // Both ids and the fixed key are gone, but the event's name and set outlive a reset and form the
  // fallback key.
  EXPECT_EQ(s.consume_key(), "E:TST");
  EXPECT_EQ(s.set_code, "TST");
}

TEST_F(SessionTest, DecodedLogEventsDriveTheSession) {
  DraftSession s(loaded());
  auto event = [](std::string kind, const char* payload) {
    return DraftEvent{std::move(kind), Json::parse(payload), true};
  };
  EXPECT_TRUE(s.apply_event(event(
      "event_join",
      R"({"event_name": "QuickDraft_TST_2", "format": "QuickDraft", "set_code": "TST", "event_id": 55})")));
  // A number given as the event's id is stored as text.
  EXPECT_EQ(s.event_id, "55");
  EXPECT_EQ(s.status, "QuickDraft TST");
  s.apply_event(event("pack", R"({"pack": 0, "pick": 0, "arena_ids": [1001, 1002], "num_to_pick": 0,
      "draft_id": null, "source": "notify", "log_ts": "x"})"));
  // A zero for the pack, the pick or the number to pick is raised to 1, and a null draft id leaves
  // the field empty.
  EXPECT_EQ(s.pack_number, 1);
  EXPECT_EQ(s.pick_number, 1);
  EXPECT_EQ(s.num_to_pick, 1);
  EXPECT_TRUE(s.draft_id.empty());
  s.apply_event(event("pick", R"({"pack": 1, "pick": 1, "arena_ids": [1002]})"));
  s.apply_event(
      event("pack", R"({"pack": 1, "pick": 2, "arena_ids": [1003], "picked_so_far": [1002, 1001],
      "event_name": "QuickDraft_TST_2", "format": "QuickDraft", "set_code": "TST"})"));
  // The picks so far list two cards against one in the pool, so they replace it, in their own
  // order.
  EXPECT_EQ(names(s.pool), (std::vector<std::string>{"Alpha", "Bravo"}));
  s.apply_event(event(
      "course", R"({"course_id": "c-9", "module": "BotDraft", "event_name": "QuickDraft_TST_2"})"));
  EXPECT_EQ(s.draft_id, "c-9");
  s.apply_event(event("complete", R"({"arena_ids": [], "event_name": "QuickDraft_TST_2"})"));
  EXPECT_TRUE(s.completed);
  // An empty list of ids at the end keeps the pool, just as complete() without a list does.
  EXPECT_EQ(s.pool.size(), 2u);
  // A kind of event the session has no use for is reported with false.
  EXPECT_FALSE(s.apply_event(event("rank", R"({"season": 3})")));
}

}  // namespace
}  // namespace pellwyn::draft
