/*
 * Feeds deck answers through draft::plan_deck into a DeckWindow and reads back its title, subtitle
 * and rows as text. Mana costs come from a catalog loaded from a cache file written by the test,
 * or are empty when there is no catalog. Other cases cover empty and malformed answers and the
 * building and error states, while the mana pip styles are checked without a window. The saved
 * screenshots are not compared with anything.
 */
#include "ui/deck_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "artifacts.h"
#include "core/config.h"
#include "data/catalog.h"
#include "ui/mana_pips.h"
#include "ui_test_app.h"

using namespace pellwyn;
using namespace pellwyn::ui;

// The paired stops at 0.5 and 0.5001 give a hard diagonal edge instead of a blend. A half that is
// a number or is absent gets the same grey as "X", and only the number leaves text on the pip.
// Unsplit symbols keep two letters, but three are cut to the first.
TEST(ManaPips, SplitHybridsDiagonally) {
  PipLook wu = pip_look("W/U");
  EXPECT_EQ(wu.text, "");
  EXPECT_EQ(wu.background,
            "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #FFFBD5, stop:0.5 #FFFBD5, "
            "stop:0.5001 #AAE0FA, stop:1 #AAE0FA)");
  PipLook two_w = pip_look("2/W");
  EXPECT_EQ(two_w.text, "2");
  EXPECT_TRUE(two_w.background.contains("stop:0 #CAC5C0") &&
              two_w.background.contains("stop:1 #FFFBD5"));
  EXPECT_TRUE(pip_look("R/").background.contains("stop:1 #CAC5C0"));
  EXPECT_EQ(pip_look("G").background, "#9BD3AE");
  EXPECT_EQ(pip_look("X").background, "#CAC5C0");
  EXPECT_EQ(pip_look("HW").text, "HW");
  EXPECT_EQ(pip_look("ABC").text, "A");
}

namespace {

// Spells without a count stand for one copy, so this is 2 + 1 + 1 + 1 = 5 spells. With 8 + 9 lands
// the deck has 22 cards; the zero Wastes must not get a row.
Json deck_answer() {
  return Json::parse(R"({
    "colors": ["W", "U"],
    "spells": [{"name": "Zephyr", "count": 2}, {"name": "Bolt Hybrid"}, {"name": "A // B", "count": 1},
               {"name": "Cheap"}],
    "lands": {"W": 8, "U": 9, "Wastes": 0},
    "reasoning": "Fliers and tempo."})");
}

// The plan the shell hands the window for a service answer, with costs from `catalog`.
void show_answer(DeckWindow& w, const Json& answer, const std::vector<std::string>& pool,
                 const data::Catalog* catalog) {
  // A null catalog or an unknown name yields an empty cost, so the plan can be built without card
  // data.
  w.show_plan(draft::plan_deck(answer, pool, [catalog](const std::string& name) {
    const CardPtr card = catalog ? catalog->get_by_name(name) : nullptr;
    return card ? catalog->snapshot(card).mana_cost : std::string();
  }));
}

}  // namespace

TEST(DeckWindow, ShowsDeckSortedByManaValueWithCuts) {
  // A catalog filled from its cache file only; the ratings host refuses at once.
  QTemporaryDir cache;
  const std::filesystem::path cache_dir = cache.path().toStdString();
  // The file has to be complete before ensure() is called for the same set code. The stream is a
  // temporary, so it is closed at the end of this statement.
  std::ofstream(cache_dir / "scryfall3_TST.json") << R"([
    {"name": "Zephyr", "mana_cost": "{1}{U}", "arena_id": 1},
    {"name": "Bolt Hybrid", "mana_cost": "{W/U}", "arena_id": 2},
    {"name": "A // B", "mana_cost": "{3}{W}", "arena_id": 3},
    {"name": "Cheap", "mana_cost": "{W}", "arena_id": 4}])";
  data::Catalog catalog({"http://127.0.0.1:9", "http://127.0.0.1:9", "http://127.0.0.1:9"},
                        cache_dir);
  catalog.ensure("TST", "PremierDraft");

  DeckWindow w;
  // Nine cards, of which the deck uses five, leaving four to cut: two Other, one Zephyr and Lone.
  // The pool's "A" has to match the answer's "A // B", or it would be counted as a cut too.
  std::vector<std::string> pool = {"A",     "Zephyr", "Zephyr",      "Zephyr", "Other",
                                   "Cheap", "Other",  "Bolt Hybrid", "Lone"};
  show_answer(w, deck_answer(), pool, &catalog);
  EXPECT_EQ(w.title(), "WU deck");
  EXPECT_EQ(w.subtitle(), "5 spells · 17 lands · 22 cards · 4 to cut");
  EXPECT_EQ(w.explanation(), "Fliers and tempo.");
  // Mana values are 1, 1, 2 and 4, which differs from the order in the answer.
  EXPECT_EQ(w.shown_rows(), (QStringList{"Maindeck", "Bolt Hybrid", "Cheap", "2x Zephyr", "A // B",
                                         "Lands", "8x Plains", "9x Island"}));
  // Row 0 is the "Maindeck" heading, so row 1 is Bolt Hybrid.
  EXPECT_EQ(w.deck_rows()[1].mana_cost, "{W/U}");
  save_artifact(&w, "deck_decklist");
  save_artifact(&w, "deck_decklist", 2);
  w.show_tab(DeckTab::Sideboard);
  // The pair comes first although Zephyr is earlier in the pool, and Zephyr before Lone shows that
  // the list is not alphabetical.
  EXPECT_EQ(w.shown_rows(),
            (QStringList{"Take these 4 out of the deck", "2x Other", "Zephyr", "Lone"}));
  save_artifact(&w, "deck_sideboard");
}

TEST(DeckWindow, EmptyAndMalformedAnswersDegrade) {
  DeckWindow w;
  // Without colours the title is generic, and with an empty pool the subtitle has no "to cut"
  // part.
  show_answer(w, Json::parse(R"({"spells": [], "lands": {"W": 0, "U": 0}})"), {}, nullptr);
  EXPECT_EQ(w.title(), "Recommended deck");
  EXPECT_EQ(w.subtitle(), "0 spells · 0 lands · 0 cards");
  EXPECT_EQ(w.shown_rows(), (QStringList{"Maindeck", "Lands"}));
  w.show_tab(DeckTab::Sideboard);
  EXPECT_EQ(w.shown_rows(), QStringList{"Every card in the pool made the deck."});

  // Wrong types at each level: the whole answer, its fields, then single spells.
  for (const char* bad : {R"([1, 2])", R"({"colors": "WU", "spells": {"a": 1}, "lands": [3]})",
                          R"({"spells": [{"name": 5}, {"name": "X", "count": "two"}, null]})"}) {
    show_answer(w, Json::parse(bad), {"X"}, nullptr);
    // The sideboard tab was still open from above, so the first pass also shows that a new plan
    // switches back to the decklist.
    EXPECT_EQ(w.tab(), DeckTab::Decklist);
  }
  // Rows of the last bad answer: the numeric name and the null are dropped, and X is kept as a
  // single copy despite its unusable count.
  EXPECT_EQ(w.shown_rows(), (QStringList{"Maindeck", "X"}));

  Json seventeen = {{"spells", Json::array()}, {"lands", {{"R", 17}}}};
  for (int i = 0; i < 17; ++i) seventeen["spells"].push_back({{"name", "S" + std::to_string(i)}});
  show_answer(w, seventeen, {}, nullptr);
  EXPECT_EQ(w.subtitle(), "17 spells · 17 lands · 34 cards");
}

TEST(DeckWindow, BuildingAndErrorStatesClearRows) {
  DeckWindow w;
  // Fills the window first, so that set_building() has rows to clear.
  show_answer(w, deck_answer(), {}, nullptr);
  w.set_building();
  EXPECT_EQ(w.title(), "Building your deck…");
  EXPECT_EQ(w.subtitle(), "Pellwyn is reading your pool.");
  EXPECT_TRUE(w.shown_rows().isEmpty());
  save_artifact(&w, "deck_building");
  w.set_error("HTTP 502");
  EXPECT_EQ(w.title(), "Couldn't build the deck");
  EXPECT_EQ(w.subtitle(), "HTTP 502");
  EXPECT_TRUE(w.deck_rows().empty());
  save_artifact(&w, "deck_error");
}
