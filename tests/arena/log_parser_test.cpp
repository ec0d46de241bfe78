#include "arena/log_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "arena/log_test_util.h"

namespace pellwyn::arena {
namespace {

using testing::feed_all;
using testing::lines;
using testing::read_fixture;

const std::string PICK_ENTRY =
    "[UnityCrossThreadLogger]==> EventPlayerDraftMakePick {\"id\":\"p\",\"request\":"
    "\"{\\\"DraftId\\\":\\\"d-1\\\",\\\"GrpIds\\\":[103],\\\"Pack\\\":1,\\\"Pick\\\":1}\"}\n";
const std::string PACK_ENTRY =
    "[UnityCrossThreadLogger]Draft.Notify {\"draftId\":\"d-1\",\"SelfPick\":1,\"SelfPack\":1,"
    "\"PackCards\":\"101,102\"}\n";
const std::string OTHER_ENTRY = "[UnityCrossThreadLogger]<== GetFormats(x)\n{\"Formats\":[]}\n";

// Each log fixture holds the entries of one generation of the game's client: "draft_session" the
// shapes of 2024, "older_clients" the underscore spellings and wrapped requests of older clients,
// "current_clients" what 2025 clients write (a human draft whose first pack is only in the pick's
// business record, a Quick draft opened without a join, a Sealed pool in the join's answer).
const char* const FIXTURES[] = {"draft_session", "older_clients", "current_clients"};

TEST(LogParser, FixturesDecodeToTheExpectedEvents) {
  for (const std::string name : FIXTURES) {
    const auto events = feed_all({read_fixture(name + ".log")});
    EXPECT_EQ(lines(events), read_fixture(name + ".events")) << name;
  }
}

const std::string RANK_ENTRY =
    "[UnityCrossThreadLogger]1/2/2024 3:04:05 PM\n<== RankGetCombinedRankInfo(r)\n"
    "{\"limitedClass\":\"Gold\",\"limitedLevel\":2}\n[Store] refreshed\n";

// Early decoding must never hand out an entry twice or lose one, wherever the tail's chunks end:
// inside the marker, inside the JSON, right after the closing brace, or after a partial marker.
// Text after an entry's JSON (here a bare response line naming EventJoin behind a request) is not
// part of its message, wherever the chunk that completes the JSON ends.
TEST(LogParser, EverySplitGivesTheSameEvents) {
  const std::string log =
      RANK_ENTRY + PACK_ENTRY + PICK_ENTRY + "<== EventJoin(x)\n" + OTHER_ENTRY + PICK_ENTRY;
  const auto events = feed_all({log});
  const std::string whole = lines(events);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].kind + events[1].kind + events[2].kind + events[3].kind, "rankpackpickpick");
  for (std::size_t cut = 1; cut < log.size(); ++cut) {
    const auto events = feed_all({log.substr(0, cut), log.substr(cut)});
    ASSERT_EQ(lines(events), whole) << "cut at " << cut;
  }
}

// The chunk that completes a pick entry can end anywhere in the next marker; the entry decoded
// early from it must not come back when the marker is completed by later chunks.
TEST(LogParser, PickDecodedEarlyNeverComesBack) {
  const std::string log = PICK_ENTRY + OTHER_ENTRY;
  const std::size_t close = PICK_ENTRY.rfind('}');
  for (std::size_t a = close - 2; a < log.size(); ++a) {
    for (std::size_t b = a; b < log.size(); ++b) {
      const auto events = feed_all({log.substr(0, a), log.substr(a, b - a), log.substr(b)});
      ASSERT_EQ(events.size(), 1u) << "cuts at " << a << ", " << b;
      ASSERT_EQ(events[0].kind, "pick");
    }
  }
}

TEST(LogParser, ChunksOfAnySizeGiveTheSameEvents) {
  for (const std::string name : FIXTURES) {
    const std::string log = read_fixture(name + ".log");
    const std::string whole = lines(feed_all({log}));
    for (const std::size_t size : {1, 2, 3, 7, 24, 25, 100, 4096}) {
      std::vector<std::string> pieces;
      for (std::size_t at = 0; at < log.size(); at += size) pieces.push_back(log.substr(at, size));
      EXPECT_EQ(lines(feed_all(pieces)), whole) << name << " in pieces of " << size;
    }
  }
}

// The fixture's entries, each with its marker.
std::vector<std::string> entries_of(const std::string& log) {
  std::vector<std::string> out;
  for (std::size_t at = log.find(HEADER); at != std::string::npos;) {
    const std::size_t next = log.find(HEADER, at + 1);
    out.push_back(log.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return out;
}

// A log as a crash, a full disk or another program leaves it: entries cut short, stray lines
// and bytes (broken UTF-8, braces, quotes, marker pieces) between and inside them, bare response
// lines after requests, runs of backslashes.
std::string damaged_log(const std::vector<std::string>& entries, std::mt19937& rng) {
  const std::string noise[] = {
      "<== EventJoin(x)\n",
      "==> EventJoin\n",
      "[Store] {\"a\":\"}\n",
      "\xC3\n\xFF\xFE",
      "\"",
      "{",
      "}",
      "\\",
      "[UnityCross",
      "[UnityCrossThreadLogger",
      std::string(5000, '\\'),
      "Draft.Notify {\"PackCards\":\"7,8\"}\n",
      "\xE2\x82",
      "\n\n  \t",
  };
  std::string log;
  for (int i = 0; i < 40; ++i) {
    std::string entry = entries[rng() % entries.size()];
    switch (rng() % 5) {
      case 0:
        entry.resize(rng() % (entry.size() + 1));
        break;
      case 1:
        entry.insert(rng() % (entry.size() + 1), noise[rng() % std::size(noise)]);
        break;
      case 2:
        entry += noise[rng() % std::size(noise)];
        break;
      default:
        break;
    }
    log += entry;
  }
  return log;
}

// Whole and chunked reading give the same events for every input: that is what makes picking
// the reading up again after a restart in the middle of a draft safe.
TEST(LogParser, RandomSplitsGiveTheSameEventsAsOnePiece) {
  std::vector<std::pair<std::string, std::string>> logs;
  std::vector<std::string> entries;
  for (const auto& item :
       std::filesystem::directory_iterator(std::string(PELLWYN_FIXTURES) + "/logs")) {
    if (item.path().extension() != ".log") continue;
    const std::string log = read_fixture(item.path().filename().string());
    logs.emplace_back(item.path().filename().string(), log);
    for (auto& entry : entries_of(log)) entries.push_back(std::move(entry));
  }
  ASSERT_FALSE(entries.empty());
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    logs.emplace_back("damaged log " + std::to_string(seed), damaged_log(entries, rng));
  }
  for (const auto& [name, log] : logs) {
    const std::string whole = lines(feed_all({log}));
    for (unsigned seed = 1; seed <= 30; ++seed) {
      std::mt19937 rng(seed);
      std::vector<std::size_t> cuts{0, log.size()};
      const std::size_t count = 1 + rng() % (seed % 3 == 0 ? 200 : 8);
      for (std::size_t i = 0; i < count; ++i) cuts.push_back(rng() % (log.size() + 1));
      std::sort(cuts.begin(), cuts.end());
      std::vector<std::string> pieces;
      for (std::size_t i = 1; i < cuts.size(); ++i)
        pieces.push_back(log.substr(cuts[i - 1], cuts[i] - cuts[i - 1]));
      ASSERT_EQ(lines(feed_all(pieces)), whole) << name << ", split seed " << seed;
    }
  }
}

TEST(LogParser, NewestPackIsReturnedAtOnceAndNotAgain) {
  LogParser parser;
  const auto first = parser.feed(OTHER_ENTRY + PACK_ENTRY);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].kind, "pack");
  EXPECT_EQ(first[0].payload["arena_ids"], Json::parse("[101,102]"));
  // Trailing lines of other loggers and the next marker complete the entry: no second pack.
  EXPECT_TRUE(parser.feed("[Store] refreshed\n").empty());
  EXPECT_TRUE(parser.feed(OTHER_ENTRY).empty());
  EXPECT_TRUE(parser.flush().empty());
}

TEST(LogParser, EntryStillBeingWrittenWaitsForItsClosingBrace) {
  LogParser parser;
  const std::string entry = PACK_ENTRY;
  const std::size_t cut = entry.find("\"PackCards\"");
  EXPECT_TRUE(parser.feed(entry.substr(0, cut)).empty());
  const auto events = parser.feed(entry.substr(cut));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "pack");
}

TEST(LogParser, FlushDecodesTheLastEntryUnlessDecodedEarly) {
  LogParser parser;
  // Without a closing brace the entry yields nothing, at once or on flush.
  EXPECT_TRUE(parser.feed("[UnityCrossThreadLogger]Draft.Notify {\"PackCards\":\"1\"").empty());
  EXPECT_TRUE(parser.flush().empty());
  EXPECT_EQ(parser.feed(PACK_ENTRY).size(), 1u);
  EXPECT_TRUE(parser.flush().empty());
  EXPECT_EQ(parser.feed(PACK_ENTRY).size(), 1u);  // the buffer was emptied by flush
}

TEST(LogParser, TimestampsOfResponsesAreLentToLaterRequests) {
  LogParser parser;
  // A request before any timestamped entry carries no time.
  auto events = parser.feed(PICK_ENTRY +
                            "[UnityCrossThreadLogger]1/2/2024 3:04:05 PM\n<== "
                            "RankGetCombinedRankInfo(abc)\n{\"limitedClass\":\"Gold\"}\n" +
                            PICK_ENTRY + OTHER_ENTRY);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_FALSE(events[0].payload.contains("log_ts"));
  EXPECT_EQ(events[1].payload["log_ts"], "2024-01-02T15:04:05");
  EXPECT_EQ(events[1].payload["local_hour"], 15);
  EXPECT_FALSE(events[1].payload.contains("ts_approx"));
  EXPECT_EQ(events[2].payload["log_ts"], "2024-01-02T15:04:05");
  EXPECT_EQ(events[2].payload["local_hour"], 15);
  EXPECT_EQ(events[2].payload["ts_approx"], true);

  parser.reset();
  events = parser.feed(PICK_ENTRY + OTHER_ENTRY);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].payload.contains("log_ts"));
}

TEST(LogParser, HugeUnfinishedEntryIsDecodedAndDroppedKeepingACutMarker) {
  LogParser parser;
  std::string huge = "[UnityCrossThreadLogger]<== Noise(1)\n{\"blob\":\"" +
                     std::string(MAX_ENTRY_CHARS, 'x') + "\"}\n[UnityCross";
  EXPECT_TRUE(parser.feed(huge).empty());
  // The rest of the marker arrives in the next chunk; the entry behind it is not lost.
  const auto events = parser.feed("ThreadLogger]" + PACK_ENTRY.substr(HEADER.size()));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "pack");
}

// The text after a marker of an entry whose JSON object is closed by its `n`-th character, with
// two-byte characters in it and other loggers' lines after it.
std::string pack_entry_closing_at(std::size_t n) {
  const std::string head = "Draft.Notify {\"PackCards\":\"";
  std::string filler = "7,";
  for (int i = 0; i < 500; ++i) filler += "\xC3\xA9,";  // "é," : three bytes, two characters
  const std::size_t chars = head.size() + 1002 + 2;
  filler += std::string(n - chars, 'x');
  return head + filler + "\"}\n" + std::string(3000, 'x') + "\n";
}

// Whatever the chunks, an entry is read no further than MAX_ENTRY_CHARS characters: one whose
// JSON closes at the bound decodes, one whose JSON closes a character later gives nothing, and
// the entry after either is intact.
TEST(LogParser, LongEntriesAreReadToTheBoundWhateverTheChunks) {
  for (const std::size_t close : {MAX_ENTRY_CHARS, MAX_ENTRY_CHARS + 1}) {
    const std::string log = std::string(HEADER) + pack_entry_closing_at(close) + PACK_ENTRY;
    const auto events = feed_all({log});
    ASSERT_EQ(events.size(), close == MAX_ENTRY_CHARS ? 2u : 1u) << close;
    if (close == MAX_ENTRY_CHARS) {
      EXPECT_EQ(events[0].payload["arena_ids"], Json::parse("[7]"));
    }
    EXPECT_EQ(events.back().payload["arena_ids"], Json::parse("[101,102]"));
    const std::size_t bound = log.find("\"}\n");  // around the bound, in bytes
    for (const std::size_t cut : {std::size_t{30}, bound - 3, bound - 1, bound, bound + 1,
                                  bound + 2, bound + 4, log.size() - PACK_ENTRY.size() - 1}) {
      EXPECT_EQ(lines(feed_all({log.substr(0, cut), log.substr(cut)})), lines(events))
          << close << " cut at " << cut;
    }
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < log.size(); at += 65536) pieces.push_back(log.substr(at, 65536));
    EXPECT_EQ(lines(feed_all(pieces)), lines(events)) << close;
  }
}

// Runs of backslashes in a JSON string (a damaged log) are read in time linear in their length:
// a scan that looked for the closing quote once per backslash would hold this test for hours.
TEST(LogParser, LongBackslashRunsAreReadInLinearTime) {
  const std::string head = "[UnityCrossThreadLogger]==> EventPlayerDraftMakePick {\"request\":\"";
  for (const std::size_t run : {std::size_t{200000}, std::size_t{6u << 20}}) {
    const std::string log = head + std::string(run, '\\') + "\"}\n" + PACK_ENTRY;
    const auto events = feed_all({log});
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, "pack");
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < log.size(); at += 1 << 20)
      pieces.push_back(log.substr(at, 1 << 20));
    EXPECT_EQ(lines(feed_all(pieces)), lines(events)) << run;
  }
}

// Whatever the game (or a broken disk) writes, the reader goes on and the good entries of the
// same chunk still decode.
TEST(LogParser, BadInputNeverStopsTheOtherEntries) {
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919) % 256);
  const std::string deep_object(60000, '{');
  const std::string deep_array =
      "{\"request\":\"" + std::string(60000, '[') + "\",\"CardPool\":[" + std::string(60000, '[');
  const std::string cases[] = {
      "[UnityCrossThreadLogger]" + garbage + "\n",
      "[UnityCrossThreadLogger]==> EventJoin {{{{\"a\":1}\n",
      "[UnityCrossThreadLogger]==> EventJoin }}}{\"a\":\"\\\"}\n",
      "[UnityCrossThreadLogger]==> DraftCompleteDraft " + deep_object + "\n",
      "[UnityCrossThreadLogger]==> DraftCompleteDraft {\"x\":" + deep_object +
          std::string(60000, '}') + "}\n",
      "[UnityCrossThreadLogger]==> DraftCompleteDraft " + deep_array + std::string(60000, ']') +
          "]}\n",
      "[UnityCrossThreadLogger]<== BotDraftDraftStatus(1)\n{\"CurrentModule\":\"BotDraft\","
      "\"Payload\":\"{\\\"DraftPack\\\":[1],\\\"PackNumber\\\":\\\"two\\\",\\\"NumCardsToPick\\\":"
      "[]}\"}\n",
  };
  for (const auto& bad : cases) {
    const auto events = feed_all({PACK_ENTRY + bad + PACK_ENTRY});
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front().kind, "pack");
    EXPECT_EQ(events.back().kind, "pack");
  }
}

TEST(LogParser, FiftyMegabyteLineIsReadInOneChunkOrInPieces) {
  const std::string line =
      "[UnityCrossThreadLogger]<== Noise(1)\n{\"a\":\"" + std::string(50u << 20, 'y') + "\n";
  EXPECT_EQ(feed_all({PACK_ENTRY + line + PACK_ENTRY}).size(), 2u);
  std::vector<std::string> pieces{PACK_ENTRY};
  for (std::size_t at = 0; at < 8u << 20; at += 1 << 20) pieces.push_back(line.substr(at, 1 << 20));
  pieces.push_back(PACK_ENTRY);
  EXPECT_EQ(feed_all(pieces).size(), 2u);
}

}  // namespace
}  // namespace pellwyn::arena
