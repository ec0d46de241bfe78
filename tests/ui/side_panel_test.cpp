#include "ui/side_panel.h"

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "data/catalog.h"
#include "draft/session.h"
#include "ui/call_box.h"
#include "ui/lane_chips.h"
#include "ui/pack_rows.h"
#include "ui/pool_view.h"
#include "ui/table_view.h"
#include "ui/theme.h"
#include "artifacts.h"
#include "ui_test_app.h"

namespace pellwyn::ui {
namespace {

PackAdvice row(std::string name, std::string grade, std::vector<std::string> colors = {}) {
  PackAdvice advice;
  advice.card.name = std::move(name);
  advice.card.grade = std::move(grade);
  advice.card.colors = std::move(colors);
  return advice;
}

// A pack of 15 graded by the service: best pick first, the rest in pack order.
PanelSession graded_pack() {
  static const std::pair<const char*, const char*> CARDS[] = {
      {"Sunfall Paragon", "A"},    {"Tidecaller Adept", "B+"}, {"Gravebloom Wretch", "B"},
      {"Emberline Raider", "B-"},  {"Thornwood Ranger", "C+"}, {"Glimmerwing Sprite", "C"},
      {"Ashen Reliquary", "C"},    {"Marsh Lantern", "C-"},    {"Cinderhorn Charger", "D+"},
      {"Verdant Cartographer", "C"}, {"Saltmarsh Informant", "D"}, {"Bellringer Recruit", "D-"},
      {"Rustgate Sentinel", "F"},  {"Shattered Causeway", "C"}, {"Quietus Ledger", "B"}};
  static const std::vector<std::string> COLOURS[] = {{"W"}, {"U"}, {"B"}, {"R"}, {"G"},
                                                     {"W", "U"}, {}, {"B", "G"}, {"R", "W", "G"}};
  PanelSession s;
  s.pack_number = 2;
  s.pick_number = 3;
  s.pack_size = 15;
  s.pool_size = 16;
  for (size_t i = 0; i < 15; ++i) {
    s.advice.push_back(row(CARDS[i].first, CARDS[i].second, COLOURS[i % 9]));
    s.grades[QString::fromUtf8(CARDS[i].first).toLower().toStdString()] = {
        CARDS[i].second, i == 1 ? "Cheap interaction that keeps blue open." : ""};
  }
  s.best_pick = "Sunfall Paragon";
  s.runner_up = "Tidecaller Adept";
  s.ai_summary = "A bomb in your lane: white has flowed since pick 4 and nothing here competes.";
  s.colors_open = {"W", "U"};
  s.lane = draft::parse_lane({{"commitment", "Leaning"}, {"colors", "WU"}, {"contested", {"B"}}, {"cut", {"R", "G"}},
            {"hole", "Two-drops: you have one."}, {"watch", "Blue flyers wheeling from the left."}});
  s.table = draft::parse_table({{"pack", 2}, {"from", "LEFT"}, {"wheelsAt", 10}, {"bots", true},
             {"cuts", "P1 cuts: red after pick 3"},
             {"colours",
              {{{"colour", "W"}, {"score", 8.4}, {"tier", "wide"}, {"late", {"Sunfall Paragon", "Marsh Lantern", "X"}},
                {"wheeled", {"Bellringer Recruit"}}},
               {{"colour", "U"}, {"score", 6.1}, {"tier", "open"}, {"late", {"Tidecaller Adept"}}},
               {{"colour", "B"}, {"score", 3.0}, {"tier", "some"}},
               {{"colour", "R"}, {"score", 1.2}, {"tier", "thin"}},
               {{"colour", "G"}, {"score", 0.0}, {"tier", "cut"}}}}});
  s.pool_read = draft::parse_pool_read({{"playables", 12}, {"target", 23},  {"creatures", 9}, {"removal", 3},
                 {"cardsLeft", 27}, {"tricks", 1}, {"fixing", 0},
                 {"curve", {{"1", 1}, {"2", 3}, {"3", 4}, {"4", 2}, {"5", 1}, {"6+", 1}}},
                 {"shortOn", {"two-drops", "removal"}}});
  return s;
}

QString plain(QString text) { return text.remove(QChar(0x200B)); }

class SidePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    panel_.show();
    QCoreApplication::processEvents();
  }

  void render(const PanelSession& s, bool in_draft = true) {
    panel_.set_in_draft(in_draft);
    panel_.render(s);
    settle();
  }

  void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  // Both pixel ratios, plus the layout checks every state must pass.
  void snapshot(const QString& name) {
    settle();
    save_artifact(&panel_, QStringLiteral("side_panel_") + name, 1.0);
    save_artifact(&panel_, QStringLiteral("side_panel_") + name, 2.0);
    settle();
    check_layout(name);
  }

  // The shell's widgets and those of its parts, under one set of names.
  struct Handles : SidePanel::Widgets {
    QWidget* chips_host;
    QWidget* table_view;
    QLabel* table_head;
    QWidget* table_rows_host;
    QLabel* table_note;
    QWidget* deck_view;
    QWidget* deck_stats_host;
    QLabel* deck_curve;
    QLabel* deck_short;
    QFrame* explain_box;
    QLabel* call_label;
    QLabel* call_name;
    QWidget* call_grade_host;
    QLabel* explain;
    QLabel* call_next;
    QScrollArea* scroll;
    QWidget* rows_host;
  };
  Handles w() const {
    Handles h{panel_.widgets()};
    h.chips_host = panel_.chips();
    h.table_view = panel_.table_view();
    h.table_head = panel_.table_view()->head();
    h.table_rows_host = panel_.table_view()->rows_host();
    h.table_note = panel_.table_view()->note();
    h.deck_view = panel_.pool_view();
    h.deck_stats_host = panel_.pool_view()->stats_host();
    h.deck_curve = panel_.pool_view()->curve();
    h.deck_short = panel_.pool_view()->short_line();
    h.explain_box = panel_.call();
    h.call_label = panel_.call()->label();
    h.call_name = panel_.call()->name();
    h.call_grade_host = panel_.call()->grade_host();
    h.explain = panel_.call()->text();
    h.call_next = panel_.call()->next();
    h.scroll = panel_.pack_rows();
    h.rows_host = panel_.pack_rows()->rows_host();
    return h;
  }

  struct Row {
    QFrame* bar;
    QLabel* name;
    QLabel* badge;
  };
  std::vector<Row> rows() const {
    std::vector<Row> out;
    QLayout* column = w().rows_host->layout();
    for (int i = 0; i < column->count(); ++i) {
      QWidget* r = column->itemAt(i)->widget();
      if (r == nullptr || r->isHidden()) continue;  // rows are kept for reuse while hidden
      QLayout* l = r->layout();
      out.push_back({qobject_cast<QFrame*>(l->itemAt(0)->widget()),
                     qobject_cast<QLabel*>(l->itemAt(1)->widget()),
                     qobject_cast<QLabel*>(l->itemAt(2)->widget())});
    }
    return out;
  }

  // Nothing visible sticks out of the card, overlaps a sibling, or is squeezed below the height
  // its text needs; every row's badge sits in one column.
  void check_layout(const QString& name) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(panel_.width(), SidePanel::WIDTH);
    const QRect card = w().card->rect();
    for (QLabel* label : w().card->findChildren<QLabel*>()) {
      if (!label->isVisibleTo(w().card) || label->text().isEmpty()) continue;
      if (label->parentWidget() && label->parentWidget()->parentWidget() == w().rows_host) continue;
      const QRect r(label->mapTo(w().card, QPoint(0, 0)), label->size());
      EXPECT_TRUE(card.contains(r)) << label->objectName().toStdString() << " "
                                    << plain(label->text()).toStdString();
      if (label->wordWrap()) {
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << "cut off: " << plain(label->text()).toStdString();
      }
    }
    if (!w().scroll->isVisible()) return;
    std::optional<int> badge_x;
    const int viewport = w().scroll->viewport()->width();
    for (const Row& r : rows()) {
      const int x = r.badge->mapTo(w().rows_host, QPoint(0, 0)).x();
      if (!badge_x) badge_x = x;
      EXPECT_EQ(x, *badge_x) << "row badges out of line";
      EXPECT_LE(x + r.badge->width(), viewport);
      EXPECT_GE(r.name->height(), r.name->heightForWidth(r.name->width()));
      EXPECT_LT(r.name->geometry().right(), r.badge->geometry().left());
    }
  }

  // The colour rows of the TABLE view being shown.
  std::vector<QWidget*> table_rows() const {
    std::vector<QWidget*> out;
    QLayout* column = w().table_rows_host->layout();
    for (int i = 0; i < column->count(); ++i) {
      QWidget* r = column->itemAt(i)->widget();
      if (r != nullptr && !r->isHidden()) out.push_back(r);
    }
    return out;
  }

  // The fill's and the remaining track's stretch factors in a TABLE row.
  static std::pair<int, int> fill_stretch(QWidget* row) {
    auto* track = row->findChild<QFrame*>(QStringLiteral("Track"));
    auto* box = qobject_cast<QBoxLayout*>(track->layout());
    return {box->stretch(0), box->stretch(1)};
  }

  // The height the content needs, measured from scratch: every cached hint in the tree dropped.
  int fresh_height() const {
    for (QWidget* child : panel_.findChildren<QWidget*>()) {
      if (child->layout()) child->layout()->invalidate();
      child->updateGeometry();
    }
    panel_.layout()->invalidate();
    return panel_.layout()->totalHeightForWidth(panel_.width());
  }

  // Presses the left button at `grab` on the brand, moves through `steps` (brand coordinates of
  // where the mouse would be had the panel not moved), and releases.
  void drag(QPoint grab, std::initializer_list<QPoint> steps) {
    QLabel* brand = w().brand;
    const QPoint origin = brand->mapToGlobal(QPoint(0, 0));
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons held) {
      const QPoint global = origin + local;
      QMouseEvent event(type, brand->mapFromGlobal(QPointF(global)), QPointF(global), Qt::LeftButton,
                        held, Qt::NoModifier);
      QCoreApplication::sendEvent(brand, &event);
    };
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    QPoint last = grab;
    for (QPoint step : steps) {
      send(QEvent::MouseMove, step, Qt::LeftButton);
      last = step;
    }
    send(QEvent::MouseButtonRelease, last, Qt::NoButton);
    settle();
  }

  QStringList row_names() const {
    QStringList out;
    for (const Row& r : rows()) out << plain(r.name->text());
    return out;
  }

  SidePanel panel_;
};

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

TEST_F(SidePanelTest, LockedCompleteAndWaitingShowMessagesWithoutRows) {
  PanelSession s = graded_pack();
  render(s);
  ASSERT_EQ(rows().size(), 15u);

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

TEST_F(SidePanelTest, ReadingThePackMarksEveryCardPending) {
  PanelSession s = graded_pack();
  s.grades.clear();
  s.analyzing = true;
  for (PackAdvice& a : s.advice) a.card.grade = "?";
  render(s);
  EXPECT_EQ(w().state->text(), QStringLiteral("Reading the pack…"));
  EXPECT_EQ(w().call_label->text(), QStringLiteral("READING THE PACK"));
  EXPECT_EQ(w().explain->text(), QStringLiteral("Pellwyn is grading these cards…"));
  ASSERT_EQ(rows().size(), 15u);
  for (const Row& r : rows()) {
    EXPECT_EQ(r.badge->text(), QStringLiteral("…"));
    EXPECT_TRUE(r.badge->styleSheet().contains(QStringLiteral("#90a4ae")));
    EXPECT_EQ(r.name->objectName(), QStringLiteral("RowName"));
  }
  EXPECT_FALSE(w().warn->isVisible());
  EXPECT_FALSE(w().plan->isVisible());
  snapshot(QStringLiteral("reading"));
}

TEST_F(SidePanelTest, FailedAndUngradedPacksListCardsWithQuestionMarks) {
  PanelSession s = graded_pack();
  s.grades.clear();
  s.best_pick.clear();
  s.num_to_pick = 2;
  s.pack_number = 0;
  s.pick_number = 0;
  for (PackAdvice& a : s.advice) a.card.grade = "?";
  s.analyze_error = "HTTP 503";
  render(s);
  EXPECT_EQ(w().state->text(), QStringLiteral("Pack 1 · Pick 1"));
  EXPECT_EQ(w().call_label->text(), QStringLiteral("NO GRADES"));
  EXPECT_EQ(w().explain->text(),
            QStringLiteral("Pellwyn couldn't grade this pack: HTTP 503. It will try again on the next pack."));
  const std::vector<Row> listed = rows();
  ASSERT_EQ(listed.size(), 15u);
  EXPECT_EQ(listed[0].name->objectName(), QStringLiteral("RowNameTop"));
  EXPECT_EQ(listed[1].name->objectName(), QStringLiteral("RowNameTop"));
  EXPECT_EQ(listed[2].name->objectName(), QStringLiteral("RowName"));
  EXPECT_EQ(listed[5].badge->text(), QStringLiteral("?"));
  snapshot(QStringLiteral("analysis_failed"));

  s.analyze_error.clear();
  render(s);
  EXPECT_EQ(w().call_label->text(), QStringLiteral("WAITING"));
  EXPECT_TRUE(w().explain->text().startsWith(QStringLiteral("Grades appear here when a pack opens.")));
  snapshot(QStringLiteral("no_advice"));
}

TEST_F(SidePanelTest, AdviceShowsCallChipsRowsAndPlan) {
  PanelSession s = graded_pack();
  render(s);
  EXPECT_EQ(w().state->text(), QStringLiteral("Pack 2 · Pick 3"));
  EXPECT_EQ(panel_.chip_texts(),
            (QStringList{"Leaning WU", "WU open", "B contested", "RG cut"}));
  auto* grid = qobject_cast<QGridLayout*>(w().chips_host->layout());
  int row = -1, col = -1, span_r = 0, span_c = 0;
  grid->getItemPosition(grid->indexOf(w().chips_host->findChild<QLabel*>("ChipCut")), &row, &col,
                        &span_r, &span_c);
  EXPECT_EQ(std::make_pair(row, col), std::make_pair(1, 0));  // the fourth chip wraps
  EXPECT_TRUE(w().tabs_host->isVisible());

  EXPECT_EQ(w().call_label->text(), QStringLiteral("TAKE"));
  EXPECT_EQ(w().call_name->text(), QStringLiteral("Sunfall Paragon"));
  auto* badge = w().call_grade_host->findChild<QLabel*>();
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->text(), QStringLiteral("A"));
  EXPECT_EQ(badge->size(), QSize(36, 24));
  EXPECT_EQ(w().explain_box->property("tone").toString(), QStringLiteral("take"));
  EXPECT_TRUE(w().call_next->isVisible());
  EXPECT_EQ(w().call_next->text(),
            QStringLiteral("<b>Next:</b> Tidecaller Adept — Cheap interaction that keeps blue open."));

  const std::vector<Row> listed = rows();
  ASSERT_EQ(listed.size(), 15u);
  EXPECT_EQ(listed[0].name->objectName(), QStringLiteral("RowNameTop"));
  EXPECT_EQ(listed[1].name->objectName(), QStringLiteral("RowName"));
  EXPECT_EQ(listed[0].badge->size(), QSize(32, 20));
  EXPECT_TRUE(listed[0].badge->styleSheet().contains(QStringLiteral("#3ddc84")));
  EXPECT_TRUE(listed[12].badge->styleSheet().contains(QStringLiteral("#e53935")));
  EXPECT_EQ(listed[0].bar->styleSheet(), QStringLiteral("background: #d8d0b4;"));
  EXPECT_EQ(listed[5].bar->styleSheet(),
            QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #d8d0b4, "
                           "stop:1 #5f9bd6);"));
  EXPECT_EQ(listed[6].bar->styleSheet(), QStringLiteral("background: #3a4351;"));
  EXPECT_TRUE(listed[8].bar->styleSheet().contains(QStringLiteral("stop:0 #d8d0b4, stop:1 #5cae72")));

  EXPECT_TRUE(w().plan->isVisible());
  EXPECT_EQ(w().hole->text(), QStringLiteral("Two-drops: you have one."));
  EXPECT_FALSE(w().warn->isVisible());
  snapshot(QStringLiteral("advice_chips_plan"));

  s.ai_warning = "You are light on two-drops with 28 picks to go.";
  s.lane.hole.clear();
  render(s);
  EXPECT_EQ(w().warn->text(), QStringLiteral("⚠ You are light on two-drops with 28 picks to go."));
  EXPECT_TRUE(w().warn->isVisible());
  EXPECT_FALSE(w().hole_cell->isVisible());
  EXPECT_TRUE(w().watch_cell->isVisible());
  snapshot(QStringLiteral("warning_watch_only"));
}

TEST_F(SidePanelTest, TakeTwoNeedsASecondPick) {
  PanelSession s = graded_pack();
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
  const std::vector<Row> listed = rows();
  EXPECT_EQ(listed[1].name->objectName(), QStringLiteral("RowNameTop"));
  EXPECT_EQ(listed[2].name->objectName(), QStringLiteral("RowName"));
  snapshot(QStringLiteral("take_two"));
}

TEST_F(SidePanelTest, TableAndDeckViewsCycleAndSurviveRenders) {
  PanelSession s = graded_pack();
  render(s);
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
  EXPECT_EQ(plain(w().table_note->text()),
            QStringLiteral("W: Sunfall Paragon, Marsh Lantern, Bellringer Recruit wheeled  ·  "
                           "U: Tidecaller Adept  ·  Your pack 1 cuts: red after pick 3"));
  const std::vector<QWidget*> colour_rows = table_rows();
  ASSERT_EQ(colour_rows.size(), 5u);
  EXPECT_EQ(fill_stretch(colour_rows[0]), std::make_pair(100, 1));
  EXPECT_EQ(fill_stretch(colour_rows[4]), std::make_pair(1, 100));  // a zero score keeps a sliver
  snapshot(QStringLiteral("table_view"));

  render(s);  // a new render keeps the chosen view
  EXPECT_TRUE(w().table_view->isVisible());

  panel_.cycle_view();
  settle();
  EXPECT_TRUE(w().deck_view->isVisible());
  EXPECT_FALSE(w().table_view->isVisible());
  for (int i = 0; i < 5; ++i) render(s);
  const auto keys = w().deck_stats_host->findChildren<QLabel*>(QStringLiteral("StatKey"));
  QStringList key_texts;
  for (QLabel* k : keys) key_texts << k->text();
  EXPECT_EQ(key_texts, (QStringList{"PLAYABLES", "CREATURES", "REMOVAL", "LEFT TO TAKE", "TRICKS", "FIXING"}));
  EXPECT_EQ(w().deck_stats_host->findChildren<QLabel*>(QStringLiteral("StatVal")).front()->text(),
            QStringLiteral("12/23"));
  EXPECT_EQ(w().deck_curve->text(), QStringLiteral("Curve   1:1   2:3   3:4   4:2   5:1   6+:1"));
  EXPECT_EQ(w().deck_short->text(), QStringLiteral("Short on two-drops, removal."));
  snapshot(QStringLiteral("deck_view"));

  panel_.cycle_view();
  EXPECT_EQ(panel_.view(), PanelView::Pack);
  EXPECT_TRUE(w().scroll->isVisible());
}

TEST_F(SidePanelTest, TableFillsRoundHalfToEvenAgainstAtLeastOne) {
  PanelSession s = graded_pack();
  s.table = draft::parse_table({{"colours",
                                {{{"colour", "W"}, {"score", 0.125}, {"tier", "thin"}},
                                 {{"colour", "U"}, {"score", 0.875}, {"tier", "mystery"}}}}});
  render(s);
  const std::vector<QWidget*> colour_rows = table_rows();
  ASSERT_EQ(colour_rows.size(), 2u);
  EXPECT_EQ(fill_stretch(colour_rows[0]).first, 12);
  EXPECT_EQ(fill_stretch(colour_rows[1]).first, 88);
  EXPECT_EQ(w().table_head->text(), QStringLiteral("PACK ?  ·  NO WHEEL"));
  EXPECT_FALSE(w().table_note->isVisible());
}

// Rows, chips, badges and table rows are reused between renders: a smaller, differently graded
// pack after a full one must show only its own values.
TEST_F(SidePanelTest, ARenderLeavesNothingOfThePreviousOne) {
  render(graded_pack());
  PanelSession small;
  small.pack_number = 3;
  small.pick_number = 12;
  small.pack_size = 2;
  small.num_to_pick = 1;
  small.advice = {row("Marsh Lantern", "F", {"B"}), row("Sunfall Paragon", "B", {})};
  small.grades = {{"marsh lantern", {"F", ""}}, {"sunfall paragon", {"B", ""}}};
  small.best_pick = "Marsh Lantern";
  small.colors_open = {"G"};
  small.lane = draft::parse_lane({{"cut", {"W"}}});
  small.table = draft::parse_table({{"colours", {{{"colour", "G"}, {"score", 2.0}, {"tier", "thin"}}}}});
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
  for (QLabel* chip : w().chips_host->findChildren<QLabel*>()) {
    if (!chip->isHidden()) shown_kinds << chip->objectName();
  }
  EXPECT_EQ(shown_kinds, (QStringList{"ChipOpen", "ChipCut"}));
  EXPECT_EQ(table_rows().size(), 1u);
  EXPECT_FALSE(w().plan->isVisible());
  EXPECT_FALSE(w().call_next->isVisible());
  snapshot(QStringLiteral("rerender_small_pack"));

  render(graded_pack());
  EXPECT_EQ(rows().size(), 15u);
  EXPECT_EQ(panel_.chip_texts(), (QStringList{"Leaning WU", "WU open", "B contested", "RG cut"}));
  EXPECT_EQ(table_rows().size(), 5u);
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

TEST_F(SidePanelTest, BadInputIsDrawnOrIgnoredWithoutBreakingTheLayout) {
  PanelSession s = graded_pack();
  const std::string long_name(200, 'W');
  s.advice[3].card.name = long_name;
  s.advice[4].card.grade = "Z+";
  s.advice[5].slot = 999;
  s.advice[6].slot = -4;
  s.best_pick = "Long";
  s.grades["long"] = {"A+", ""};
  s.second_pick = long_name;
  s.num_to_pick = 2;
  s.runner_up = "<b>Injected</b>";
  s.lane = draft::parse_lane({{"commitment", 7}, {"colors", {{"x", 1}}}, {"contested", nullptr}, {"cut", true},
                              {"hole", {1, 2}}, {"watch", std::string(300, 'x')}});
  s.table = draft::parse_table(
      {{"colours", {1, "x", {{"colour", 5}, {"score", "high"}, {"late", "x"}, {"wheeled", {{"a", 1}}}},
                    {{"colour", "U"}, {"score", -1e300}}}},
       {"pack", {1}}, {"wheelsAt", 3.5}, {"bots", "yes"}, {"cuts", 12}});
  s.pool_read = draft::parse_pool_read(
      {{"playables", "x"}, {"target", nullptr}, {"curve", {1, 2}}, {"shortOn", {1, nullptr, "removal"}}});
  render(s);
  EXPECT_EQ(rows().size(), 15u);
  EXPECT_EQ(plain(rows()[3].name->text()), QString::fromStdString(long_name));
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

  PanelSession empty;
  render(empty);
  EXPECT_EQ(w().state->text(), QStringLiteral("Waiting for a draft"));
  EXPECT_EQ(w().call_label->text(), QStringLiteral("WAITING"));
  EXPECT_TRUE(rows().empty());
  EXPECT_TRUE(panel_.chip_texts().isEmpty());
  EXPECT_EQ(w().table_head->text(), QStringLiteral("NOTHING SEEN YET"));
  EXPECT_EQ(w().deck_short->text(), QStringLiteral("Nothing drafted yet."));
  snapshot(QStringLiteral("empty_session"));
}

TEST_F(SidePanelTest, RendersALiveDraftSession) {
  data::Catalog catalog(data::CatalogSources{"http://127.0.0.1:1", "http://127.0.0.1:1",
                                             "http://127.0.0.1:1"});
  draft::DraftSession session(catalog);
  session.apply_log_pack(1, 4, {11, 12, 13});
  session.set_analysis({{"picks",
                         {{{"name", "Unknown 12"}, {"grade", "B+"}, {"reason", "Fine"}},
                          {{"name", "Unknown 13"}, {"grade", nullptr}}}},
                        {"best", "Unknown 12"},
                        {"runnerUp", "Unknown 13"},
                        {"summary", "Solid."}});
  panel_.set_in_draft(true);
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
