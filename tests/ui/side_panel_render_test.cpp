// What the side panel shows for each state of a draft.
#include "side_panel_fixture.h"

namespace pellwyn::ui {
namespace {

class SidePanelRender : public SidePanelTest {};

// One session goes through four renders on the same panel, so each check also shows that the state
// before was cleared away. The full pack comes first to give the locked render fifteen rows to
// remove.
TEST_F(SidePanelRender, LockedCompleteAndWaitingShowMessagesWithoutRows) {
  PanelSession s = graded_pack();
  render(s);
  ASSERT_EQ(rows().size(), 15u);

  // The advice, grades and lane stay in the session, so the flag alone must keep them off the
  // panel.
  s.locked = true;
  s.locked_reason = "Sign in to unlock live grades for this event.";
  render(s);
  EXPECT_EQ(w().state->text(), QStringLiteral("Locked"));
  EXPECT_EQ(w().call_label->text(), QStringLiteral("LOCKED"));
  EXPECT_EQ(w().explain->text(), QString::fromStdString(s.locked_reason));
  EXPECT_TRUE(rows().empty());
  EXPECT_FALSE(w().chips_host->isVisible());
  EXPECT_FALSE(w().tabs_host->isVisible());
  EXPECT_FALSE(w().plan->isVisible());
  EXPECT_FALSE(w().warn->isVisible());
  EXPECT_FALSE(w().call_grade_host->isVisible());
  EXPECT_EQ(w().explain_box->property("tone").toString(), QStringLiteral("quiet"));
  snapshot(QStringLiteral("locked"));

  s.locked = false;
  s.completed = true;
  // A pool of 42 offers the build button and the 19 further down does not. The limit lies
  // somewhere between, and this test does not pin it.
  s.pool_size = 42;
  render(s, false);
  EXPECT_EQ(w().state->text(), QStringLiteral("Draft complete"));
  EXPECT_EQ(w().call_label->text(), QStringLiteral("DRAFT COMPLETE"));
  EXPECT_EQ(w().explain->text(), QStringLiteral("42 cards drafted. Build the 40 to register."));
  EXPECT_TRUE(w().build_btn->isVisible());
  snapshot(QStringLiteral("draft_complete"));

  s.pool_size = 19;  // too small to build: an ordinary waiting panel
  render(s, false);
  EXPECT_EQ(w().state->text(), QStringLiteral("Waiting for a draft"));
  EXPECT_EQ(w().call_label->text(), QString());
  EXPECT_FALSE(w().explain->isVisible());
  EXPECT_FALSE(w().build_btn->isVisible());
  EXPECT_TRUE(rows().empty());
  snapshot(QStringLiteral("waiting"));
}

TEST_F(SidePanelRender, ReadingThePackMarksEveryCardPending) {
  PanelSession s = graded_pack();
  // A grade is held in two places, the map and the card itself, so both are reset here.
  s.grades.clear();
  s.analyzing = true;
  for (PackAdvice& a : s.advice) a.card.grade = "?";
  render(s);
  EXPECT_EQ(w().state->text(), QStringLiteral("Reading the pack…"));
  EXPECT_EQ(w().call_label->text(), QStringLiteral("READING THE PACK"));
  EXPECT_EQ(w().explain->text(), QStringLiteral("Pellwyn is grading these cards…"));
  ASSERT_EQ(rows().size(), 15u);
  for (const Row& r : rows()) {
    // While the pack is being analysed a "?" is drawn as "…". The next test expects the same "?"
    // to appear as it is once analysis has failed.
    EXPECT_EQ(r.badge->text(), QStringLiteral("…"));
    EXPECT_TRUE(r.badge->styleSheet().contains(QStringLiteral("#90a4ae")));
    // best_pick still names the first card, yet no row is marked as top while the grades are
    // pending.
    EXPECT_EQ(r.name->objectName(), QStringLiteral("RowName"));
  }
  EXPECT_FALSE(w().warn->isVisible());
  EXPECT_FALSE(w().plan->isVisible());
  snapshot(QStringLiteral("reading"));
}

TEST_F(SidePanelRender, FailedAndUngradedPacksListCardsWithQuestionMarks) {
  PanelSession s = graded_pack();
  s.grades.clear();
  s.best_pick.clear();
  // With no best pick named, the top style goes to as many leading rows as there are cards to
  // pick: rows 0 and 1 here, but not row 2.
  s.num_to_pick = 2;
  // Zero for both numbers must still read as "Pack 1 · Pick 1" in the header.
  s.pack_number = 0;
  s.pick_number = 0;
  for (PackAdvice& a : s.advice) a.card.grade = "?";
  s.analyze_error = "HTTP 503";
  render(s);
  EXPECT_EQ(w().state->text(), QStringLiteral("Pack 1 · Pick 1"));
  EXPECT_EQ(w().call_label->text(), QStringLiteral("NO GRADES"));
  EXPECT_EQ(w().explain->text(),
            QStringLiteral(
                "Pellwyn couldn't grade this pack: HTTP 503. It will try again on the next pack."));
  const std::vector<Row> listed = rows();
  ASSERT_EQ(listed.size(), 15u);
  EXPECT_EQ(listed[0].name->objectName(), QStringLiteral("RowNameTop"));
  EXPECT_EQ(listed[1].name->objectName(), QStringLiteral("RowNameTop"));
  EXPECT_EQ(listed[2].name->objectName(), QStringLiteral("RowName"));
  EXPECT_EQ(listed[5].badge->text(), QStringLiteral("?"));
  snapshot(QStringLiteral("analysis_failed"));

  // The error is the one thing that changes, and it alone decides between "NO GRADES" and
  // "WAITING".
  s.analyze_error.clear();
  render(s);
  EXPECT_EQ(w().call_label->text(), QStringLiteral("WAITING"));
  EXPECT_TRUE(
      w().explain->text().startsWith(QStringLiteral("Grades appear here when a pack opens.")));
  snapshot(QStringLiteral("no_advice"));
}

TEST_F(SidePanelRender, AdviceShowsCallChipsRowsAndPlan) {
  PanelSession s = graded_pack();
  render(s);
  EXPECT_EQ(w().state->text(), QStringLiteral("Pack 2 · Pick 3"));
  // The order is commitment, open, contested, cut, and the letters of a list are joined, so {"R",
  // "G"} becomes "RG cut". The open chip comes from colors_open, not from the lane.
  EXPECT_EQ(panel_.chip_texts(), (QStringList{"Leaning WU", "WU open", "B contested", "RG cut"}));
  auto* grid = qobject_cast<QGridLayout*>(w().chips_host->layout());
  // The -1 start values keep a chip that is missing from the grid from passing as row 1, column 0,
  // since getItemPosition() writes nothing for an invalid index.
  int row = -1, col = -1, span_r = 0, span_c = 0;
  grid->getItemPosition(grid->indexOf(w().chips_host->findChild<QLabel*>("ChipCut")), &row, &col,
                        &span_r, &span_c);
  EXPECT_EQ(std::make_pair(row, col), std::make_pair(1, 0));  // the fourth chip wraps
  EXPECT_TRUE(w().tabs_host->isVisible());

  EXPECT_EQ(w().call_label->text(), QStringLiteral("TAKE"));
  EXPECT_EQ(w().call_name->text(), QStringLiteral("Sunfall Paragon"));
  auto* badge = w().call_grade_host->findChild<QLabel*>();
  // The badge is dereferenced below, so a missing one has to end the test here.
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->text(), QStringLiteral("A"));
  EXPECT_EQ(badge->size(), QSize(36, 24));
  EXPECT_EQ(w().explain_box->property("tone").toString(), QStringLiteral("take"));
  EXPECT_TRUE(w().call_next->isVisible());
  // The line joins the runner-up with its reason from the grades map. A runner-up without a reason
  // gets no dash, as the live session test at the end expects.
  EXPECT_EQ(
      w().call_next->text(),
      QStringLiteral("<b>Next:</b> Tidecaller Adept — Cheap interaction that keeps blue open."));

  const std::vector<Row> listed = rows();
  ASSERT_EQ(listed.size(), 15u);
  EXPECT_EQ(listed[0].name->objectName(), QStringLiteral("RowNameTop"));
  EXPECT_EQ(listed[1].name->objectName(), QStringLiteral("RowName"));
  EXPECT_EQ(listed[0].badge->size(), QSize(32, 20));
  EXPECT_TRUE(listed[0].badge->styleSheet().contains(QStringLiteral("#3ddc84")));
  EXPECT_TRUE(listed[12].badge->styleSheet().contains(QStringLiteral("#e53935")));
  // One colour gives a flat bar, two give a gradient from top to bottom, and a card without
  // colours gets the neutral #3a4351.
  EXPECT_EQ(listed[0].bar->styleSheet(), QStringLiteral("background: #d8d0b4;"));
  EXPECT_EQ(listed[5].bar->styleSheet(),
            QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #d8d0b4, "
                           "stop:1 #5f9bd6);"));
  EXPECT_EQ(listed[6].bar->styleSheet(), QStringLiteral("background: #3a4351;"));
  // This card lists red, white and green in that order, yet the gradient starts with white and has
  // two stops. The drawn order is therefore not the card's, and one of its colours is left out.
  EXPECT_TRUE(
      listed[8].bar->styleSheet().contains(QStringLiteral("stop:0 #d8d0b4, stop:1 #5cae72")));

  EXPECT_TRUE(w().plan->isVisible());
  EXPECT_EQ(w().hole->text(), QStringLiteral("Two-drops: you have one."));
  EXPECT_FALSE(w().warn->isVisible());
  snapshot(QStringLiteral("advice_chips_plan"));

  // The session text has no warning sign; the panel adds it. Emptying the hole must hide that cell
  // alone and leave the watch cell in place.
  s.ai_warning = "You are light on two-drops with 28 picks to go.";
  s.lane.hole.clear();
  render(s);
  EXPECT_EQ(w().warn->text(), QStringLiteral("⚠ You are light on two-drops with 28 picks to go."));
  EXPECT_TRUE(w().warn->isVisible());
  EXPECT_FALSE(w().hole_cell->isVisible());
  EXPECT_TRUE(w().watch_cell->isVisible());
  snapshot(QStringLiteral("warning_watch_only"));
}

TEST_F(SidePanelRender, TakeTwoNeedsASecondPick) {
  PanelSession s = graded_pack();
  // Two cards to pick are not enough for "TAKE TWO": until second_pick is filled in below, the
  // call names a single card.
  s.num_to_pick = 2;
  s.runner_up = "SUNFALL PARAGON";  // same card in other letters: no Next line
  render(s);
  EXPECT_EQ(w().call_label->text(), QStringLiteral("TAKE"));
  EXPECT_EQ(w().call_name->text(), QStringLiteral("Sunfall Paragon"));
  EXPECT_FALSE(w().call_next->isVisible());

  s.second_pick = "Tidecaller Adept";
  render(s);
  EXPECT_EQ(w().call_label->text(), QStringLiteral("TAKE TWO"));
  EXPECT_EQ(w().call_name->text(), QStringLiteral("Sunfall Paragon + Tidecaller Adept"));
  // The second pick also lifts its row to the top style, so rows 0 and 1 are marked and row 2 is
  // not.
  const std::vector<Row> listed = rows();
  EXPECT_EQ(listed[1].name->objectName(), QStringLiteral("RowNameTop"));
  EXPECT_EQ(listed[2].name->objectName(), QStringLiteral("RowName"));
  snapshot(QStringLiteral("take_two"));
}

TEST_F(SidePanelRender, TableAndDeckViewsCycleAndSurviveRenders) {
  PanelSession s = graded_pack();
  render(s);
  // Each call moves one view on: pack, table, deck, then pack again. render() leaves the choice
  // alone.
  panel_.cycle_view();
  settle();
  EXPECT_EQ(panel_.view(), PanelView::Table);
  EXPECT_EQ(w().tabs[1]->objectName(), QStringLiteral("TabOn"));
  EXPECT_EQ(w().tabs[0]->objectName(), QStringLiteral("Tab"));
  EXPECT_TRUE(w().table_view->isVisible());
  EXPECT_FALSE(w().scroll->isVisible());
  EXPECT_FALSE(w().explain_box->isVisible());
  EXPECT_FALSE(w().plan->isVisible());
  EXPECT_EQ(w().table_head->text(),
            QStringLiteral("PACK 2  ·  FROM THE LEFT  ·  WHEELS AT P10  ·  BOTS — WEAK EVIDENCE"));
  // White's third late card, "X", is left out because the note names two per colour, and wheeled
  // cards follow them. The leading "P1 cuts" of the session text is written out as "Your pack 1
  // cuts".
  EXPECT_EQ(plain(w().table_note->text()),
            QStringLiteral("W: Sunfall Paragon, Marsh Lantern, Bellringer Recruit wheeled  ·  "
                           "U: Tidecaller Adept  ·  Your pack 1 cuts: red after pick 3"));
  const std::vector<QWidget*> colour_rows = table_rows();
  ASSERT_EQ(colour_rows.size(), 5u);
  // Bars are measured against the highest score. White has 8.4 of 8.4, which gives 100, and the
  // rest of the track is kept at 1 instead of 0.
  EXPECT_EQ(fill_stretch(colour_rows[0]), std::make_pair(100, 1));
  EXPECT_EQ(fill_stretch(colour_rows[4]), std::make_pair(1, 100));  // a zero score keeps a sliver
  snapshot(QStringLiteral("table_view"));

  render(s);  // a new render keeps the chosen view
  EXPECT_TRUE(w().table_view->isVisible());

  panel_.cycle_view();
  settle();
  EXPECT_TRUE(w().deck_view->isVisible());
  EXPECT_FALSE(w().table_view->isVisible());
  // Repeated renders would pile up labels if each one added new cells without removing or reusing
  // the old. The list below must still hold exactly six keys.
  for (int i = 0; i < 5; ++i) render(s);
  const auto keys = w().deck_stats_host->findChildren<QLabel*>(QStringLiteral("StatKey"));
  QStringList key_texts;
  for (QLabel* k : keys) key_texts << k->text();
  EXPECT_EQ(key_texts,
            (QStringList{"PLAYABLES", "CREATURES", "REMOVAL", "LEFT TO TAKE", "TRICKS", "FIXING"}));
  // The first value belongs to the first key, PLAYABLES, and shows the count against the target.
  EXPECT_EQ(w().deck_stats_host->findChildren<QLabel*>(QStringLiteral("StatVal")).front()->text(),
            QStringLiteral("12/23"));
  EXPECT_EQ(w().deck_curve->text(), QStringLiteral("Curve   1:1   2:3   3:4   4:2   5:1   6+:1"));
  EXPECT_EQ(w().deck_short->text(), QStringLiteral("Short on two-drops, removal."));
  snapshot(QStringLiteral("deck_view"));

  panel_.cycle_view();
  EXPECT_EQ(panel_.view(), PanelView::Pack);
  EXPECT_TRUE(w().scroll->isVisible());
}

TEST_F(SidePanelRender, TableFillsRoundHalfToEvenAgainstAtLeastOne) {
  PanelSession s = graded_pack();
  // Both scores are below 1, so they are measured against 1 and not against the higher score.
  // 0.125 gives 12.5, which rounds to the even 12, and 0.875 gives 87.5, which rounds to 88;
  // measured against itself it would fill the bar with 100. The unknown tier must not cost the
  // second colour its row.
  s.table = draft::parse_table({{"colours",
                                 {{{"colour", "W"}, {"score", 0.125}, {"tier", "thin"}},
                                  {{"colour", "U"}, {"score", 0.875}, {"tier", "mystery"}}}}});
  render(s);
  const std::vector<QWidget*> colour_rows = table_rows();
  ASSERT_EQ(colour_rows.size(), 2u);
  EXPECT_EQ(fill_stretch(colour_rows[0]).first, 12);
  EXPECT_EQ(fill_stretch(colour_rows[1]).first, 88);
  // No pack, side or wheel was given: the pack shows as "?", the side is dropped and the wheel is
  // reported as missing.
  EXPECT_EQ(w().table_head->text(), QStringLiteral("PACK ?  ·  NO WHEEL"));
  EXPECT_FALSE(w().table_note->isVisible());
}

// Rows, chips, badges and table rows are reused between renders: a smaller, differently graded
// pack after a full one must show only its own values.
TEST_F(SidePanelRender, ARenderLeavesNothingOfThePreviousOne) {
  render(graded_pack());
  PanelSession small;
  small.pack_number = 3;
  small.pick_number = 12;
  small.pack_size = 2;
  small.num_to_pick = 1;
  // Both names also occur in the full pack, with other grades and colours: Marsh Lantern goes from
  // C- to F and Sunfall Paragon from A to B. Anything kept by name or by position would show up
  // below.
  small.advice = {row("Marsh Lantern", "F", {"B"}), row("Sunfall Paragon", "B", {})};
  small.grades = {{"marsh lantern", {"F", ""}}, {"sunfall paragon", {"B", ""}}};
  small.best_pick = "Marsh Lantern";
  small.colors_open = {"G"};
  small.lane = draft::parse_lane({{"cut", {"W"}}});
  small.table =
      draft::parse_table({{"colours", {{{"colour", "G"}, {"score", 2.0}, {"tier", "thin"}}}}});
  render(small);

  EXPECT_EQ(row_names(), (QStringList{"Marsh Lantern", "Sunfall Paragon"}));
  const auto now = rows();
  ASSERT_EQ(now.size(), 2u);
  EXPECT_EQ(now[0].name->objectName(), QStringLiteral("RowNameTop"));
  EXPECT_EQ(now[1].name->objectName(), QStringLiteral("RowName"));
  EXPECT_EQ(now[0].badge->text(), QStringLiteral("F"));
  EXPECT_TRUE(now[0].badge->styleSheet().contains(grade_color("F").name()));
  EXPECT_TRUE(now[0].bar->styleSheet().contains(QStringLiteral("#8c7aa3")));
  EXPECT_TRUE(now[1].bar->styleSheet().contains(QStringLiteral("#3a4351")));  // no colour
  auto* badge = w().call_grade_host->findChild<QLabel*>();
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->text(), QStringLiteral("F"));

  EXPECT_EQ(panel_.chip_texts(), (QStringList{"G open", "W cut"}));
  QStringList shown_kinds;
  // Chips from the larger render may remain as hidden children, so those are skipped. The object
  // name gives the kind of chip, which has to change along with the text when a chip is reused.
  for (QLabel* chip : w().chips_host->findChildren<QLabel*>()) {
    if (!chip->isHidden()) shown_kinds << chip->objectName();
  }
  EXPECT_EQ(shown_kinds, (QStringList{"ChipOpen", "ChipCut"}));
  EXPECT_EQ(table_rows().size(), 1u);
  // This lane has neither a hole nor a watch text, so the whole plan goes away. Likewise there is
  // no runner-up to fill the Next line.
  EXPECT_FALSE(w().plan->isVisible());
  EXPECT_FALSE(w().call_next->isVisible());
  snapshot(QStringLiteral("rerender_small_pack"));

  // Going back to the full pack shows that rows and chips put away by the small one return.
  render(graded_pack());
  EXPECT_EQ(rows().size(), 15u);
  EXPECT_EQ(panel_.chip_texts(), (QStringList{"Leaning WU", "WU open", "B contested", "RG cut"}));
  EXPECT_EQ(table_rows().size(), 5u);
}

TEST_F(SidePanelRender, BadInputIsDrawnOrIgnoredWithoutBreakingTheLayout) {
  PanelSession s = graded_pack();
  // Two hundred letters without a space offer no ordinary place to wrap. The panel puts invisible
  // break points into long names, which plain() strips before the comparison below.
  const std::string long_name(200, 'W');
  s.advice[3].card.name = long_name;
  s.advice[4].card.grade = "Z+";
  // One slot lies beyond the fifteen cards and one is negative; both cards must still be listed,
  // so the count stays 15.
  s.advice[5].slot = 999;
  s.advice[6].slot = -4;
  // The best pick matches no listed card, although the grades map has an entry for it.
  s.best_pick = "Long";
  s.grades["long"] = {"A+", ""};
  s.second_pick = long_name;
  s.num_to_pick = 2;
  // The Next line is rich text, so a name containing tags must be escaped and appear as typed.
  s.runner_up = "<b>Injected</b>";
  // Wrong types in the lane are tolerated one by one. The number 7 still becomes a chip reading
  // "7", while the object, the null and the boolean yield none, which leaves "7" and "WU open".
  s.lane = draft::parse_lane({{"commitment", 7},
                              {"colors", {{"x", 1}}},
                              {"contested", nullptr},
                              {"cut", true},
                              {"hole", {1, 2}},
                              {"watch", std::string(300, 'x')}});
  // The first two colour entries are not objects and are dropped. The other two remain as rows
  // despite a number for a colour, text for a score and a hugely negative score, hence the two
  // rows expected later. An array as pack reads "PACK ?", and a wheel of 3.5 counts as none.
  s.table = draft::parse_table(
      {{"colours",
        {1,
         "x",
         {{"colour", 5}, {"score", "high"}, {"late", "x"}, {"wheeled", {{"a", 1}}}},
         {{"colour", "U"}, {"score", -1e300}}}},
       {"pack", {1}},
       {"wheelsAt", 3.5},
       {"bots", "yes"},
       {"cuts", 12}});
  // Text for the playables counts as 0 and a null target falls back to 23, which gives "0/23". An
  // array in place of the curve leaves each step at 0, and the short list keeps the number 1 but
  // drops the null.
  s.pool_read = draft::parse_pool_read({{"playables", "x"},
                                        {"target", nullptr},
                                        {"curve", {1, 2}},
                                        {"shortOn", {1, nullptr, "removal"}}});
  render(s);
  EXPECT_EQ(rows().size(), 15u);
  EXPECT_EQ(plain(rows()[3].name->text()), QString::fromStdString(long_name));
  // An unknown grade gets the same grey that pending cards have.
  EXPECT_TRUE(rows()[4].badge->styleSheet().contains(QStringLiteral("#90a4ae")));
  EXPECT_EQ(w().call_next->text(), QStringLiteral("<b>Next:</b> &lt;b&gt;Injected&lt;/b&gt;"));
  EXPECT_EQ(panel_.chip_texts(), (QStringList{"7", "WU open"}));
  snapshot(QStringLiteral("bad_input_pack"));

  panel_.cycle_view();
  settle();
  EXPECT_EQ(w().table_head->text(), QStringLiteral("PACK ?  ·  NO WHEEL"));
  EXPECT_EQ(table_rows().size(), 2u);
  snapshot(QStringLiteral("bad_input_table"));
  panel_.cycle_view();
  settle();
  EXPECT_EQ(w().deck_stats_host->findChildren<QLabel*>(QStringLiteral("StatVal")).front()->text(),
            QStringLiteral("0/23"));
  EXPECT_EQ(w().deck_curve->text(), QStringLiteral("Curve   1:0   2:0   3:0   4:0   5:0   6+:0"));
  EXPECT_EQ(w().deck_short->text(), QStringLiteral("Short on 1, removal."));
  panel_.cycle_view();

  // A default session follows the bad one on the same panel, so nothing of it may remain. The
  // draft flag is on here, which gives "WAITING"; in the first test it was off and the label
  // stayed empty.
  PanelSession empty;
  render(empty);
  EXPECT_EQ(w().state->text(), QStringLiteral("Waiting for a draft"));
  EXPECT_EQ(w().call_label->text(), QStringLiteral("WAITING"));
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(panel_.chip_texts().isEmpty());
  // The table and deck texts are written whichever view is on show, so they can be read from the
  // pack view.
  EXPECT_EQ(w().table_head->text(), QStringLiteral("NOTHING SEEN YET"));
  EXPECT_EQ(w().deck_short->text(), QStringLiteral("Nothing drafted yet."));
  snapshot(QStringLiteral("empty_session"));
}

TEST_F(SidePanelRender, RendersALiveDraftSession) {
  // The sources point at a local port where no catalogue is expected to answer, so the cards go by
  // "Unknown" and their number.
  data::Catalog catalog(
      data::CatalogSources{"http://127.0.0.1:1", "http://127.0.0.1:1", "http://127.0.0.1:1"});
  draft::DraftSession session(catalog);
  session.apply_log_pack(1, 4, {11, 12, 13});
  // Picks are matched to the pack by that name. Card 11 has no entry here and gets no row, while
  // the null grade of card 13 is drawn as "?".
  session.set_analysis({{"picks",
                         {{{"name", "Unknown 12"}, {"grade", "B+"}, {"reason", "Fine"}},
                          {{"name", "Unknown 13"}, {"grade", nullptr}}}},
                        {"best", "Unknown 12"},
                        {"runnerUp", "Unknown 13"},
                        {"summary", "Solid."}});
  panel_.set_in_draft(true);
  // The status text must not reach the header, which shows the pack and pick from the session
  // instead.
  panel_.render_session(session, QStringLiteral("ignored status"));
  settle();
  EXPECT_EQ(w().state->text(), QStringLiteral("Pack 1 · Pick 4"));
  EXPECT_EQ(w().call_name->text(), QStringLiteral("Unknown 12"));
  EXPECT_EQ(row_names(), (QStringList{"Unknown 12", "Unknown 13"}));
  EXPECT_EQ(rows()[1].badge->text(), QStringLiteral("?"));
  EXPECT_EQ(w().call_next->text(), QStringLiteral("<b>Next:</b> Unknown 13"));
}

}  // namespace
}  // namespace pellwyn::ui
