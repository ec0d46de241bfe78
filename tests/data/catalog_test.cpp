/*
 * Runs the card catalog against a fake HTTP server and a temporary cache folder. A test first sets
 * the server's pages, ratings and images, then calls ensure to load a set, and then looks cards up
 * or hashes their art; the cache files and the server's request counts show what was stored and
 * what was asked for. A second Catalog on the same folder stands for a restart of the program.
 * Loading comes before hashing, because the hashes belong to the art URLs of loaded cards.
 */
#include "data/catalog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/config.h"
#include "support/fake_services.h"
#include "support/log_capture.h"
#include "vision/imaging.h"
#include "vision/phash.h"

namespace pellwyn::data {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Canned;
using test::FakeServices;

std::string hash_of(int seed) {
  return vision::to_hex(vision::art_hash(*vision::decode_rgb(test::png_bytes(seed))));
}

std::string day_iso(std::chrono::sys_days day) {
  const std::chrono::year_month_day d(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  return text;
}

class CatalogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_scryfall_spacing(0ms, 0ms);
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/pellwyn-catalog-XXXXXX";
    dir_ = mkdtemp(pattern);
    cache_dir_ = dir_ / "cache";
    fs::create_directories(cache_dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Each call gives a catalog with nothing in memory, so whatever it knows without a request came
  // from the cache folder.
  std::unique_ptr<Catalog> make(const std::optional<fs::path>& folder = std::nullopt) {
    return std::make_unique<Catalog>(CatalogSources{fake.base(), "", fake.base()},
                                     folder.value_or(cache_dir_));
  }
  fs::path cache(const std::string& name) const { return cache_dir_ / name; }
  const fs::path& dir() const { return dir_; }

  // A Scryfall card row whose image is served at /img/{image}.
  Json row(const std::string& name, std::optional<int64_t> id, const std::string& image,
           const std::string& set = "tst") {
    // The small image's URL ends in ?s, so a test that expects img(image) also shows that the
    // normal size was chosen.
    Json r = {
        {"object", "card"},
        {"name", name},
        {"set", set},
        {"rarity", "common"},
        {"type_line", "Creature — Bear"},
        {"cmc", 2.0},
        {"colors", {"G"}},
        {"image_uris",
         {{"small", fake.url("/img/" + image + "?s")}, {"normal", fake.url("/img/" + image)}}}};
    if (id) r["arena_id"] = *id;
    return r;
  }
  void serve(const std::string& image, int seed) {
    fake.images[image] = {200, test::png_bytes(seed), "image/png"};
  }
  std::string img(const std::string& image) const { return fake.url("/img/" + image); }
  void ratings(const Json& rows, const std::string& set = "TST") {
    fake.ratings[set + "|PremierDraft|primary"] = {200, rows.dump()};
  }
  static void write(const fs::path& path, const std::string& text,
                    std::optional<std::chrono::hours> age = std::nullopt) {
    // The stream is closed by the end of this statement; a later flush would set the file's time
    // to now and undo the age given below.
    std::ofstream(path, std::ios::binary) << text;
    if (age) fs::last_write_time(path, fs::file_time_type::clock::now() - *age);
  }
  static Json read(const fs::path& path) { return config::load_json(path, Json()); }

  FakeServices fake;

 private:
  fs::path dir_;
  fs::path cache_dir_;
};

// Eight rated rows named r0..r7 (enough to grade), win rates rising from `base`.
Json rated_rows(double base, const std::string& prefix = "r") {
  Json rows = Json::array();
  for (int i = 0; i < 8; ++i)
    rows.push_back(
        {{"name", prefix + std::to_string(i)}, {"ever_drawn_win_rate", base + 0.01 * i}});
  return rows;
}

TEST_F(CatalogTest, BuildsOneCardPerNameFromEveryPrinting) {
  // A card with two faces and no picture of its own: the art has to come from its first face.
  Json faces = row("Front // Back", 500, "unused");
  faces.erase("image_uris");
  faces["card_faces"] = Json::parse(R"([{"oracle_text": "x", "mana_cost": "{1}{U}"},
                                         {"oracle_text": "y"}])");
  faces["card_faces"][0]["image_uris"] = {{"normal", img("f1")}};
  // A repeats the picture a1 under a third id, so it ends with three ids but two art URLs. B's
  // printing without an id gives way to the one with id 400. Neither printing of C has an id, so
  // only the first one's art is kept. The row without a name makes no card.
  fake.search_pages["tst"] = {
      Json::array({row("A", 100, "a1"), row("A", 200, "a2"), row("A", 300, "a1"),
                   row("B", std::nullopt, "b1"), row("B", 400, "b2")}),
      Json::array(
          {row("C", std::nullopt, "c1"), row("C", std::nullopt, "c2"), faces, {{"arena_id", 9}}})};
  fake.sets =
      Json::parse(R"([{"code": "spg", "parent_set_code": "tst", "set_type": "spellbook"}])");
  fake.search_pages["spg"] = {Json::array({row("Bonus", 600, "s1", "spg")})};

  auto catalog = make();
  catalog->ensure("tst");
  EXPECT_EQ(catalog->status(), "TST PremierDraft (5 cards)");
  EXPECT_EQ(catalog->names(), (std::vector<std::string>{"A", "B", "C", "Front // Back", "Bonus"}));

  const CardPtr a = catalog->get_by_name("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->arena_id, 100);
  EXPECT_EQ(catalog->get_by_arena_id(200), a);
  EXPECT_EQ(catalog->get_by_arena_id(300), a);
  EXPECT_EQ(a->art_uris, (std::vector<std::string>{img("a1"), img("a2")}));
  EXPECT_EQ(catalog->get_by_name("B")->arena_id, 400);
  EXPECT_EQ(catalog->get_by_name("B")->art_uris, std::vector<std::string>{img("b2")});
  EXPECT_FALSE(catalog->get_by_name("C")->arena_id);
  EXPECT_EQ(catalog->get_by_name("C")->art_uris, std::vector<std::string>{img("c1")});
  // Lookup ignores case, outer spaces and whatever follows the slashes.
  const CardPtr front = catalog->get_by_name(" FRONT // whatever");
  ASSERT_TRUE(front);
  EXPECT_EQ(front->oracle_text, "x y");
  EXPECT_EQ(front->mana_cost, "{1}{U}");
  EXPECT_EQ(front->art_uris, std::vector<std::string>{img("f1")});
  EXPECT_EQ(catalog->get_by_arena_id(600)->set_code, "SPG");

  // The answer keeps the order and the repeats of the request, and an unknown id still fills its
  // place.
  const auto resolved = catalog->resolve_ids({100, 100, 999});
  ASSERT_EQ(resolved.size(), 3u);
  EXPECT_EQ(resolved[0], a);
  EXPECT_EQ(resolved[1], a);
  EXPECT_EQ(resolved[2]->name, "Unknown 999");
  EXPECT_EQ(resolved[2]->arena_id, 999);
  EXPECT_EQ(resolved[2]->grade, "?");
  EXPECT_EQ(to_text(resolved[2]->rating_source), "none");
  EXPECT_FALSE(catalog->get_by_arena_id(999)) << "placeholders are not stored";

  // The set and its bonus sheet are cached: a second start asks Scryfall nothing.
  EXPECT_EQ(read(cache("scryfall3_TST.json")).size(), 10u);
  const int requests = fake.count_prefix("/cards/") + fake.count("/sets");
  catalog->ensure("TST", "");
  auto again = make();
  again->ensure("TST");
  EXPECT_EQ(again->names(), catalog->names());
  EXPECT_EQ(fake.count_prefix("/cards/") + fake.count("/sets"), requests);
}

TEST_F(CatalogTest, MergesRatingsAndAddsCardsKnownOnlyTo17lands) {
  // Scryfall knows two cards; the ratings add r2 to r7 and Ghost, which makes nine.
  fake.search_pages["tst"] = {Json::array({row("r0", 10, "x"), row("r1", 11, "y")})};
  Json rows = rated_rows(0.5);
  rows[1]["avg_taken"] = "";
  rows[1]["avg_pick"] = 3.5;
  rows[1]["play_rate"] = "n/a";
  // Ghost's id is text and is read as 700, and the x in WUx is no color. Its null win rate leaves
  // it without a grade and out of the average the others are graded against.
  rows.push_back(Json::parse(R"({"name": "Ghost", "mtga_id": "700", "color": "WUx",
      "rarity": "rare", "types": ["Creature — Spirit"], "url": "http://img/ghost",
      "ever_drawn_win_rate": null})"));
  ratings(rows);

  auto catalog = make();
  catalog->ensure("TST");
  EXPECT_EQ(catalog->status(), "TST PremierDraft (9 cards)");
  const Card r1 = catalog->snapshot(catalog->get_by_arena_id(11));
  EXPECT_DOUBLE_EQ(*r1.gih_wr, 0.51);
  EXPECT_DOUBLE_EQ(*r1.ata, 3.5);
  EXPECT_FALSE(r1.play_rate);
  EXPECT_EQ(to_text(r1.rating_source), "17lands");
  EXPECT_EQ(r1.type_line, "Creature — Bear");          // the card's own data wins
  // The eight win rates run from 0.50 to 0.57, with mean 0.535 and population deviation 0.0229, so
  // r7 stands 0.035 / 0.0229 = 1.53 deviations above the mean.
  EXPECT_EQ(catalog->get_by_name("r7")->grade, "A-");  // z = 1.53

  const CardPtr ghost = catalog->get_by_arena_id(700);
  ASSERT_TRUE(ghost);
  EXPECT_EQ(ghost->name, "Ghost");
  EXPECT_EQ(ghost->set_code, "TST");
  EXPECT_EQ(ghost->colors, (std::vector<std::string>{"W", "U"}));
  EXPECT_EQ(ghost->type_line, "Creature — Spirit");
  EXPECT_EQ(ghost->image_uri, "http://img/ghost");
  EXPECT_TRUE(ghost->art_uris.empty());
  EXPECT_EQ(ghost->grade, "?");

  EXPECT_EQ(read(cache("17lands_TST_PremierDraft.json")).size(), 9u);
  const std::string fetched =
      read(cache("17lands_meta_TST_PremierDraft.json")).value("fetched", "");
  EXPECT_EQ(fetched.size(), 32u) << fetched;  // 2026-12-15T03:04:05.123456+00:00
  EXPECT_TRUE(fetched.ends_with("+00:00")) << fetched;
}

TEST_F(CatalogTest, RatingsFileIsReusedForADayThenRefetched) {
  fake.search_pages["tst"] = {Json::array({row("r0", 10, "x")})};
  const std::string file_rows = rated_rows(0.1).dump();
  const fs::path path = cache("17lands_TST_PremierDraft.json");
  // A file under a day old is used without a request. An older one is fetched again, and when both
  // paths fail it still serves: that takes two requests and gives 0.1. A file that is cut short or
  // holds no array is fetched again even after one hour, and with the service down as well it
  // leaves no statistics.
  const struct {
    int age_hours;
    std::optional<Canned> answer;  // absent: 17lands is down (both paths 500)
    const char* file;
    double expected;  // gih_wr of r0; 0: no statistics
    int requests;
  } cases[] = {
      {23, Canned{200, rated_rows(0.9).dump()}, file_rows.c_str(), 0.1, 0},
      {25, Canned{200, rated_rows(0.9).dump()}, file_rows.c_str(), 0.9, 1},
      {25, std::nullopt, file_rows.c_str(), 0.1, 2},
      {25, Canned{200, "[]"}, file_rows.c_str(), 0, 1},  // an empty answer is no failure
      {1, Canned{200, rated_rows(0.9).dump()}, "[{\"name\": \"r0\", \"ever_drawn", 0.9, 1},
      {1, Canned{200, rated_rows(0.9).dump()}, "{\"data\": []}", 0.9, 1},
      {25, std::nullopt, "[{\"name\": \"r0\", \"ever_drawn", 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.age_hours) + "h " + c.file);
    fake.ratings.clear();
    if (c.answer) {
      ratings(Json::parse(c.answer->body));
    } else {
      fake.ratings["TST|PremierDraft|primary"] = {500, "{}"};
      fake.ratings["TST|PremierDraft|fallback"] = {500, "{}"};
    }
    // Written anew for each case, because a successful fetch in the case before has replaced it.
    write(path, c.file, std::chrono::hours(c.age_hours));
    // The server's counts run on through the cases, so only the difference belongs to this one.
    const int before = fake.count_prefix("/card_ratings") + fake.count_prefix("/api/");
    auto catalog = make();
    catalog->ensure("TST");
    const Card r0 = catalog->snapshot(catalog->get_by_name("r0"));
    EXPECT_EQ(r0.gih_wr.value_or(0), c.expected);
    EXPECT_EQ(to_text(r0.rating_source), c.expected ? "17lands" : "none");
    EXPECT_EQ(fake.count_prefix("/card_ratings") + fake.count_prefix("/api/") - before, c.requests);
  }
}

TEST_F(CatalogTest, EmbargoedSetLoadsNoStatistics) {
  using namespace std::chrono;
  fake.search_pages["tst"] = {Json::array({row("r0", 10, "x")})};
  ratings(rated_rows(0.5));
  const auto today = floor<days>(system_clock::now());
  const fs::path meta = cache("17lands_meta_TST_PremierDraft.json");

  // At 11 days the ratings are not even asked for; at 12 days they load.
  write(meta, Json{{"released", day_iso(today - days(11))}}.dump());
  auto catalog = make();
  catalog->ensure("TST");
  EXPECT_EQ(catalog->get_by_name("r0")->grade, "?");
  EXPECT_EQ(to_text(catalog->get_by_name("r0")->rating_source), "none");
  EXPECT_EQ(fake.count("/card_ratings/data"), 0);

  write(meta, Json{{"released", day_iso(today - days(12))}}.dump());
  catalog = make();
  catalog->ensure("TST");
  EXPECT_EQ(to_text(catalog->get_by_name("r0")->rating_source), "17lands");
  EXPECT_FALSE(read(meta).contains("fetched")) << "a meta file with content is left alone";
}

TEST_F(CatalogTest, BrokenOrMissingScryfallDataIsNeverCountedAsCards) {
  // Known has the same name and id as a Scryfall row below, so both sources together give two
  // cards, not three.
  ratings(Json::array({{{"name", "Known"}, {"mtga_id", 5}}}));
  const fs::path cached = cache("scryfall3_TST.json");
  const std::string good = Json::array({row("Known", 5, "k"), row("Other", 6, "o")}).dump();

  // Down: only the card 17lands knows is there, and nothing is cached.
  fake.search_override["tst"] = {500, "<html>Server error</html>", "text/html"};
  write(cached, good.substr(0, good.size() / 2));  // torn by a crash
  auto catalog = make();
  catalog->ensure("TST");
  EXPECT_EQ(catalog->status(), "TST PremierDraft (1 cards)");
  EXPECT_TRUE(catalog->get_by_name("Known")->art_uris.empty());

  // Up again: each unusable cache file is replaced by a fresh fetch.
  fake.search_override.clear();
  fake.search_pages["tst"] = {Json::parse(good)};
  // In turn: the closing bracket is missing, the value is an object, the list is empty, the file
  // is empty. Were the empty list taken as a valid cache, the set would stay without its Scryfall
  // cards on later starts.
  for (const std::string& broken : {good.substr(0, good.size() - 1), std::string("{\"0\": 1}"),
                                    std::string("[]"), std::string("")}) {
    write(cached, broken);
    catalog = make();
    catalog->ensure("TST");
    EXPECT_EQ(catalog->status(), "TST PremierDraft (2 cards)") << broken;
    EXPECT_EQ(read(cached), Json::parse(good));
  }
}

TEST_F(CatalogTest, FailedCacheWriteKeepsTheCardsForThisRunAndWritesNextTime) {
  fake.search_pages["tst"] = {Json::array({row("A", 1, "a"), row("B", 2, "b")})};
  // A file where the cache folder's parent should be: no write can succeed, whoever runs this.
  const fs::path blocked = dir() / "blocked";
  write(blocked, "in the way");
  const fs::path folder = blocked / "cache";

  test::LogCapture log;
  auto catalog = make(folder);
  catalog->ensure("TST");
  EXPECT_EQ(catalog->status(), "TST PremierDraft (2 cards)");
  EXPECT_EQ(catalog->get_by_arena_id(2)->name, "B");
  EXPECT_EQ(log.warnings("scryfall3_TST.json").size(), 1u);

  fs::remove(blocked);
  catalog = make(folder);
  catalog->ensure("TST");
  EXPECT_EQ(catalog->status(), "TST PremierDraft (2 cards)");
  EXPECT_EQ(read(folder / "scryfall3_TST.json").size(), 2u);
  // One search per run: the first run could not cache its rows, so the second had to ask again.
  EXPECT_EQ(fake.count("/cards/search"), 2);
}

TEST_F(CatalogTest, PartialPrintingsAreUsedButNotCached) {
  fake.search_pages["tst"] = {Json::array({row("A", 1, "a")}), Json::array({row("B", 2, "b")})};
  // The second page answers with status 200 but carries an error object, so the status alone does
  // not tell that the list is incomplete. Caching page one would hide B on later starts, because a
  // cached set is not asked for again.
  fake.page_answers["tst"][1] = {200, R"({"object": "error", "details": "overloaded"})"};
  auto catalog = make();
  catalog->ensure("TST");
  EXPECT_EQ(catalog->status(), "TST PremierDraft (1 cards)");
  EXPECT_FALSE(fs::exists(cache("scryfall3_TST.json")));

  // Without the set list the bonus sheets are unknown, not absent.
  fake.page_answers.clear();
  fake.sets_override = Canned{503, "{}"};
  catalog = make();
  catalog->ensure("TST");
  EXPECT_EQ(catalog->status(), "TST PremierDraft (2 cards)");
  EXPECT_FALSE(fs::exists(cache("scryfall3_TST.json")));

  fake.sets_override.reset();
  catalog = make();
  catalog->ensure("TST");
  EXPECT_EQ(catalog->status(), "TST PremierDraft (2 cards)");
  EXPECT_EQ(read(cache("scryfall3_TST.json")).size(), 2u);
}

// The loader's thread is asked to stop (the program is closing) while an image trickles in.
TEST_F(CatalogTest, StopEndsAHashingWalkWithinASecond) {
  fake.search_pages["tst"] = {
      Json::array({row("Fast", 1, "fast"), row("Slow", 2, "slow"), row("Later", 3, "later")})};
  serve("fast", 1);
  serve("later", 3);
  fake.trickles["/img/slow"] = {1, 10ms, 100000};  // would take minutes
  auto catalog = make();
  catalog->ensure("TST");

  std::atomic<bool> stop{false};
  // The future from std::async waits for its thread when destroyed, and stop and catalog are
  // declared before it, so both outlive the walk even when a check below fails.
  auto walk = std::async(std::launch::async, [&] {
    return catalog->download_art_hashes(std::nullopt, [&] { return stop.load(); });
  });
  // Once the request has arrived the walk is inside the slow transfer, so the stop has to end a
  // download under way, not just skip the next card.
  ASSERT_TRUE(fake.wait_for("/img/slow", 20s));
  stop = true;
  ASSERT_EQ(walk.wait_for(1s), std::future_status::ready);
  EXPECT_EQ(walk.get(), 1);
  EXPECT_EQ(fake.count("/img/later"), 0);
  EXPECT_TRUE(catalog->art_failed().empty()) << "a stop says nothing against the image";
  EXPECT_EQ(read(cache("phash_TST.json")), (Json{{"fast", {hash_of(1)}}}));
}

TEST_F(CatalogTest, RowsOfTheWrongShapeDegradeFieldByField) {
  // The first four rows have no usable name and are dropped. X keeps its name and loses the fields
  // of the wrong type, while Y's texts 42 and 2 are read as numbers and the 3 among its colors is
  // left out.
  fake.search_pages["tst"] = {Json::parse(R"([null, "text", {"name": null}, {"name": 5},
      {"name": "X", "arena_id": "abc", "cmc": "x", "colors": "R", "card_faces": "no",
       "image_uris": [1], "oracle_text": 7},
      {"name": "Y", "arena_id": "42", "cmc": "2", "colors": ["B", 3]}])")};
  // One hour old, so these rows are used as they are. X takes the id 43 from here, because
  // Scryfall's was unreadable, and the stored grade of 1 is ignored. For Y, types may be plain
  // text and the empty avg_seen gives way to alsa.
  write(cache("17lands_TST_PremierDraft.json"), R"([null, "row", {"name": null},
      {"name": "X", "ever_drawn_win_rate": "abc", "types": 5, "color": 7, "url": null,
       "mtga_id": null, "arena_id": 43, "grade": 1},
      {"name": "Y", "types": "Sorcery", "avg_seen": "", "alsa": "4.5"}])",
        std::chrono::hours(1));
  auto catalog = make();
  catalog->ensure("TST");
  EXPECT_EQ(catalog->names(), (std::vector<std::string>{"X", "Y"}));
  const Card x = catalog->snapshot(catalog->get_by_name("X"));
  EXPECT_EQ(x.arena_id, 43);
  EXPECT_EQ(x.cmc, 0);
  EXPECT_TRUE(x.colors.empty());
  EXPECT_FALSE(x.image_uri);
  EXPECT_FALSE(x.gih_wr);
  EXPECT_EQ(x.grade, "?");
  EXPECT_EQ(to_text(x.rating_source), "17lands");
  const Card y = catalog->snapshot(catalog->get_by_arena_id(42));
  EXPECT_EQ(y.cmc, 2);
  EXPECT_EQ(y.colors, std::vector<std::string>{"B"});
  EXPECT_EQ(y.type_line, "Sorcery");
  EXPECT_EQ(y.alsa, 4.5);
}

TEST_F(CatalogTest, ArtHashingStopsAtAFailedPrintingAndResumesThereAfterARestart) {
  fake.search_pages["tst"] = {
      Json::array({row("Tri", 1, "t1"), row("Tri", 2, "t2"), row("Tri", 3, "t3"),
                   row("Page", 4, "html"), row("Solo", 5, "solo")})};
  serve("t1", 1);
  serve("t3", 3);
  serve("solo", 5);
  // Hashes are matched to art URLs by position, so a failure at t2 has to end the work on Tri: a
  // hash for t3 stored next would pass for that of t2.
  fake.images["t2"] = {404, "gone", "text/plain"};
  fake.images["html"] = {200, "<html>not an image</html>", "text/html"};

  auto catalog = make();
  catalog->ensure("TST");
  // The two are t1 and solo; the html page arrives with status 200 but does not decode, so it
  // counts as failed.
  EXPECT_EQ(catalog->download_art_hashes(), 2);
  const Card tri = catalog->snapshot(catalog->get_by_name("Tri"));
  EXPECT_EQ(tri.art_hashes, std::vector<std::string>{hash_of(1)});
  EXPECT_EQ(tri.phash, hash_of(1));
  EXPECT_EQ(catalog->art_failed(), (std::set<std::string>{img("t2"), img("html")}));
  EXPECT_EQ(fake.count("/img/t3"), 0);
  EXPECT_EQ(read(cache("phash_TST.json")), (Json{{"tri", {hash_of(1)}}, {"solo", {hash_of(5)}}}));
  EXPECT_EQ(catalog->download_art_hashes(), 0);  // failed URLs are not retried in this run
  EXPECT_EQ(fake.count("/img/t2"), 1);

  serve("t2", 2);
  // The failed URLs are remembered by the catalog object, not on disk, so a new one tries t2 again
  // and goes on to t3.
  catalog = make();
  catalog->ensure("TST");
  EXPECT_EQ(catalog->load_art_hashes(), 2);
  EXPECT_EQ(catalog->download_art_hashes(), 2);
  EXPECT_EQ(catalog->snapshot(catalog->get_by_name("Tri")).art_hashes,
            (std::vector<std::string>{hash_of(1), hash_of(2), hash_of(3)}));
  EXPECT_EQ(fake.count("/img/t1"), 1);
  EXPECT_EQ(fake.count("/img/t2"), 2);
  EXPECT_EQ(fake.count("/img/t3"), 1);
  EXPECT_EQ(read(cache("phash_TST.json"))["tri"].size(), 3u);
}

TEST_F(CatalogTest, OnScreenHashingTakesOnlyTheGivenCardsAndKeepsStoredHashes) {
  fake.search_pages["tst"] = {Json::array({row("A", 1, "a"), row("B", 2, "b"), row("C", 3, "c")})};
  serve("a", 1);
  serve("b", 2);
  serve("c", 3);
  write(cache("phash_TST.json"), Json{{"c", {hash_of(3)}}}.dump());
  auto catalog = make();
  catalog->ensure("TST");
  // The vision thread may get here before the loader has read the stored hashes.
  const auto cards = catalog->resolve_ids({2, 77});
  EXPECT_EQ(catalog->ensure_art_hashes({cards[0], cards[1], nullptr}), 1);
  EXPECT_EQ(catalog->ensure_art_hashes({cards[0]}), 0);
  EXPECT_EQ(fake.count_prefix("/img/"), 1);
  // No call here loads c's stored hash explicitly, yet saving b must not drop it from the file.
  EXPECT_EQ(read(cache("phash_TST.json")), (Json{{"c", {hash_of(3)}}, {"b", {hash_of(2)}}}));
  EXPECT_EQ(catalog->download_art_hashes(1), 1);
  EXPECT_EQ(fake.count("/img/a"), 1);
}

TEST_F(CatalogTest, LoadArtHashesKeepsHashesPairedWithPrintings) {
  fake.search_pages["tst"] = {Json::array(
      {row("Two", 1, "t1"), row("Two", 2, "t2"), row("One", 3, "o"), row("Bad", 4, "b")})};
  auto catalog = make();
  catalog->ensure("TST");
  const std::string h = hash_of(1), g = hash_of(2);
  const fs::path file = cache("phash_TST.json");

  // Names are matched without regard to case. In Bad, h would have to move up to the first
  // printing to be used, and that would pair it with the wrong picture.
  write(file, Json{{"two", {h, g, h}},      // more hashes than printings
                   {"ONE", g},              // a single text
                   {"bad", {"", "zz", h}},  // not a hash: nothing after it counts
                   {"ghost", {h}}}
                  .dump());
  // Two hashes for Two and one for One: the count is of hashes, not of cards.
  EXPECT_EQ(catalog->load_art_hashes(), 3);
  EXPECT_EQ(catalog->snapshot(catalog->get_by_name("Two")).art_hashes,
            (std::vector<std::string>{h, g}));
  EXPECT_EQ(catalog->snapshot(catalog->get_by_name("One")).phash, g);
  EXPECT_FALSE(catalog->snapshot(catalog->get_by_name("Bad")).phash);

  const std::string text = read(file).dump();
  write(file, text.substr(0, text.size() - 3));
  EXPECT_EQ(catalog->load_art_hashes(), 0);
  // The brackets match, but are nested 100000 deep; the answer has to be 0, not a crash from
  // recursion.
  write(file, "{\"two\": " + std::string(100000, '[') + std::string(100000, ']') + "}");
  EXPECT_EQ(catalog->load_art_hashes(), 0);
}

TEST_F(CatalogTest, UnsafeSetCodesNeverReachTheFileSystem) {
  fake.search_pages["../x"] = {Json::array({row("A", 1, "a")})};
  auto catalog = make();
  catalog->ensure("../x");
  EXPECT_EQ(catalog->status(), "../X PremierDraft (1 cards)");
  // The path for an empty name is the cache folder itself: the card was loaded, but nothing was
  // written there.
  EXPECT_TRUE(fs::is_empty(cache("")));
  catalog->ensure("");
  EXPECT_EQ(catalog->status(), "no set");
}

// The catalog-loading thread loads two sets and hashes them, the vision thread hashes the cards
// "on screen", and the UI thread looks cards up, all at once.
TEST_F(CatalogTest, ConcurrentLoadHashingAndLookups) {
  std::map<std::string, std::string> expected;  // image URL -> hash
  std::vector<int64_t> ids;
  int seed = 0;
  std::unique_lock setup(fake.mutex);  // the server's threads read what is set up here
  for (const std::string set : {"tst", "bbb"}) {
    Json rows = Json::array();
    for (int i = 0; i < 12; ++i) {
      for (int printing = 0; printing < 2; ++printing) {
        const std::string image = set + std::to_string(i) + "_" + std::to_string(printing);
        // Ids are ten apart from card to card, so printing 1 of card 3 in tst is 1000 + 30 + 1 =
        // 1031 and none repeats.
        const int64_t id = (set == "tst" ? 1000 : 2000) + 10 * i + printing;
        rows.push_back(row(set + " card " + std::to_string(i), id, image, set));
        serve(image, ++seed);
        // Each image gets its own seed, so a hash filed under the wrong printing does not match.
        expected[img(image)] = hash_of(seed);
        if (i % 3 == 0) ids.push_back(id);
      }
    }
    fake.search_pages[set] = {rows};
  }
  setup.unlock();

  auto catalog = make();
  std::atomic<bool> done{false};
  // Has to hold at any moment of the loading: the hashes are a prefix of the art URLs, each in the
  // place of its own picture. The checks run on copies from the catalog, since the other threads
  // go on changing the cards.
  const auto check = [&](const Card& card) {
    ASSERT_LE(card.art_hashes.size(), card.art_uris.size());
    for (std::size_t i = 0; i < card.art_hashes.size(); ++i)
      ASSERT_EQ(card.art_hashes[i], expected[card.art_uris[i]]) << card.name;
  };
  std::thread loader([&] {
    for (const char* set : {"TST", "BBB"}) {
      catalog->ensure(set);
      catalog->load_art_hashes();
      catalog->download_art_hashes();
    }
    done = true;
  });
  // Ids of a set that is not loaded resolve to placeholders, so this loop can run before, between
  // and after the loads.
  std::thread vision([&] {
    while (!done) catalog->ensure_art_hashes(catalog->resolve_ids(ids));
  });
  int lookups = 0;
  do {
    for (const Card& card : catalog->cards_snapshot()) check(card);
    if (const CardPtr card = catalog->get_by_name("tst card 3")) check(catalog->snapshot(card));
    for (const CardPtr& card : catalog->resolve_ids(ids))
      EXPECT_EQ(card->arena_id.has_value(), true);
    catalog->names();
    catalog->status();
    ++lookups;
  } while (!done);
  loader.join();
  vision.join();

  EXPECT_GT(lookups, 0);
  EXPECT_EQ(catalog->status(), "BBB PremierDraft (12 cards)");
  // All 48 images, each asked for once: the two hashing threads must not both fetch the same one.
  // Dropping the base leaves the path that the server counts.
  for (const auto& [url, hash] : expected)
    EXPECT_EQ(fake.count(url.substr(fake.base().size())), 1) << url;  // each image hashed once
  // No two requests overlapped, whichever thread sent them.
  EXPECT_EQ(fake.max_in_flight(), 1);
  // The file of TST has to be complete although BBB has since replaced it in memory, and a save by
  // the vision thread must not drop names.
  for (const char* set : {"TST", "BBB"}) {
    const Json stored = read(cache(std::string("phash_") + set + ".json"));
    EXPECT_EQ(stored.size(), 12u) << set;
    for (const auto& [name, hashes] : stored.items()) EXPECT_EQ(hashes.size(), 2u) << name;
  }
  for (const Card& card : catalog->cards_snapshot()) check(card);
}

}  // namespace
}  // namespace pellwyn::data
