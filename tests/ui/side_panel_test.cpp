// The side panel as a window: landing state, height, minimising, dragging, staying on top.
#include "side_panel_fixture.h"

namespace pellwyn::ui {
namespace {

TEST_F(SidePanelTest, LandingDependsOnInstalledGame) {
  panel_.set_game_state({.running = false, .installed = true});
  settle();
  EXPECT_TRUE(w().empty->isVisible());
  EXPECT_FALSE(w().scroll->isVisible());
  EXPECT_FALSE(w().explain_box->isVisible());
  EXPECT_FALSE(w().state->isVisible());
  EXPECT_EQ(w().empty_title->text(), QStringLiteral("MTG Arena isn't running"));
  EXPECT_TRUE(w().empty_body->text().startsWith(QStringLiteral("Start Arena and queue a draft")));
  EXPECT_TRUE(w().launch_btn->isVisible());
  // Fitted to the landing text, with no empty space below it.
  EXPECT_EQ(panel_.height(), fresh_height());
  snapshot(QStringLiteral("landing_installed"));

  panel_.set_game_state({.running = true, .installed = true});
  panel_.set_game_state({.running = false, .installed = false});
  settle();
  EXPECT_FALSE(w().launch_btn->isVisible());
  EXPECT_EQ(w().empty_body->text(),
            QStringLiteral("Pellwyn couldn't find Arena on this PC. Start it yourself and Pellwyn "
                           "will pick it up."));
  EXPECT_EQ(panel_.height(), fresh_height());
  snapshot(QStringLiteral("landing_not_installed"));

  // An unchanged state is not acted on: no re-fit either.
  panel_.resize(panel_.width(), 999);
  panel_.set_game_state({.running = false, .installed = false});
  EXPECT_EQ(panel_.height(), 999);
  panel_.set_game_state({.running = true, .installed = false});
  settle();
  EXPECT_FALSE(w().empty->isVisible());
  EXPECT_TRUE(w().state->isVisible());
}

// The list grows with the pack between its 150 px floor and 410 px ceiling, and the window with it.
TEST_F(SidePanelTest, PackListHeightFollowsTheRows) {
  const PanelSession full = graded_pack();
  std::map<int, int> list_height, panel_height, rows_bottom;
  for (int count : {2, 8, 15}) {
    PanelSession s = full;
    s.advice.resize(static_cast<size_t>(count));
    render(s);
    ASSERT_EQ(rows().size(), static_cast<size_t>(count));
    list_height[count] = w().scroll->height();
    panel_height[count] = panel_.height();
    rows_bottom[count] = rows().back().name->parentWidget()->geometry().bottom() + 1;
    EXPECT_EQ(panel_.height(), fresh_height()) << count << " rows";
  }
  EXPECT_EQ(list_height[2], 150);
  EXPECT_EQ(list_height[8], rows_bottom[8]);  // eight rows fit whole, with no space left over
  EXPECT_GT(list_height[8], 150);
  EXPECT_EQ(list_height[15], 410);
  EXPECT_GT(rows_bottom[15], 410);  // the rest scrolls
  EXPECT_LT(panel_height[2], panel_height[8]);
  EXPECT_LT(panel_height[8], panel_height[15]);
}

TEST_F(SidePanelTest, CycleOutsideADraftKeepsThePackLayout) {
  panel_.set_in_draft(false);
  panel_.cycle_view();
  settle();
  EXPECT_EQ(panel_.view(), PanelView::Table);
  EXPECT_EQ(w().tabs[1]->objectName(), QStringLiteral("TabOn"));
  EXPECT_TRUE(w().scroll->isVisible());
  EXPECT_FALSE(w().table_view->isVisible());
}

TEST_F(SidePanelTest, MinimisedShowsOnlyTheHeader) {
  render(graded_pack());
  const int full = panel_.height();
  QTest::mouseClick(w().min_btn, Qt::LeftButton);
  settle();
  EXPECT_TRUE(panel_.minimised());
  EXPECT_EQ(w().min_btn->text(), QStringLiteral("▸"));
  EXPECT_FALSE(w().body->isVisible());
  EXPECT_LT(panel_.height(), 80);
  snapshot(QStringLiteral("minimised"));
  QTest::mouseClick(w().min_btn, Qt::LeftButton);
  EXPECT_EQ(panel_.height(), full);  // restored in the same turn
  EXPECT_EQ(w().min_btn->text(), QStringLiteral("▾"));
}

TEST_F(SidePanelTest, DragMovesByTheMouseTravelInsideTheGame) {
  int moved = 0;
  QObject::connect(&panel_, &SidePanel::moved, [&] { ++moved; });
  QTest::mousePress(w().brand, Qt::LeftButton);
  QTest::mouseRelease(w().brand, Qt::LeftButton);
  EXPECT_EQ(moved, 1);  // a click without movement still counts
  EXPECT_FALSE(panel_.dragging());

  // Press on the brand, move, release: the window follows the mouse's travel.
  panel_.move(200, 150);
  settle();
  const QPoint start = panel_.pos();
  const QPoint grab(20, 10);
  drag(grab, {grab + QPoint(70, 40)});
  EXPECT_EQ(panel_.pos(), start + QPoint(70, 40));
  EXPECT_EQ(moved, 2);

  // Inside a game window, however far the mouse goes.
  const QRect game(100, 50, 1280, 720);
  panel_.set_arena_rect(game);
  drag(grab, {grab + QPoint(-900, 30), grab + QPoint(-900, 5000)});
  EXPECT_EQ(panel_.pos(), QPoint(game.left(), game.bottom() + 1 - panel_.height()));
  drag(grab, {grab + QPoint(5000, -5000)});
  EXPECT_EQ(panel_.pos(), QPoint(game.right() + 1 - SidePanel::WIDTH, game.top()));
  EXPECT_TRUE(game.contains(panel_.frameGeometry()));
  EXPECT_EQ(moved, 4);

  panel_.setGeometry(10, 10, 500, 300);
  EXPECT_EQ(panel_.width(), SidePanel::WIDTH);
}

TEST(DragPolicy, KeepInsidePinsAWindowLargerThanTheArea) {
  EXPECT_EQ(keep_inside(std::nullopt, {-50, 5000}, {320, 400}), QPoint(-50, 5000));
  const QRect game(100, 50, 1280, 720);
  EXPECT_EQ(keep_inside(game, {-50, 5000}, {320, 400}), QPoint(100, 50 + 720 - 400));
  EXPECT_EQ(keep_inside(game, {5000, 60}, {320, 400}), QPoint(100 + 1280 - 320, 60));
  EXPECT_EQ(keep_inside(QRect(100, 50, 200, 100), {400, 300}, {320, 400}), QPoint(100, 50));
}

TEST_F(SidePanelTest, AlwaysOnTopKeepsVisibility) {
  panel_.set_always_on_top(false);
  EXPECT_FALSE(panel_.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(panel_.isVisible());
  panel_.hide();
  panel_.set_always_on_top(true);
  EXPECT_TRUE(panel_.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(panel_.isVisible());
}

}  // namespace
}  // namespace pellwyn::ui
