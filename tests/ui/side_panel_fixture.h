/*
 * Supplies a filled PanelSession and a gtest fixture that owns one real panel. A test changes its
 * copy of the session, hands it to render(), and then reads the widgets through w() and rows() or
 * calls snapshot(), which saves images and runs the layout checks. The handles are gathered from
 * the panel at each call, so they follow whatever the last render left there. Rendering has to be
 * followed by settle() before geometry is read, which render() does itself.
 */
#pragma once
// The side panel under test: a shown panel, a graded pack of fifteen, and the checks every
// rendered state must pass. Included by the panel's window and rendering tests.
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

#include "artifacts.h"
#include "data/catalog.h"
#include "draft/session.h"
#include "panel_probe.h"
#include "ui/call_box.h"
#include "ui/lane_chips.h"
#include "ui/pack_rows.h"
#include "ui/pool_view.h"
#include "ui/side_panel.h"
#include "ui/table_view.h"
#include "ui/theme.h"
#include "ui_test_app.h"

namespace pellwyn::ui {
namespace {

// Leaves the other fields of the advice at their defaults. Without the last argument the card has
// no colours.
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
      {"Sunfall Paragon", "A"},      {"Tidecaller Adept", "B+"},   {"Gravebloom Wretch", "B"},
      {"Emberline Raider", "B-"},    {"Thornwood Ranger", "C+"},   {"Glimmerwing Sprite", "C"},
      {"Ashen Reliquary", "C"},      {"Marsh Lantern", "C-"},      {"Cinderhorn Charger", "D+"},
      {"Verdant Cartographer", "C"}, {"Saltmarsh Informant", "D"}, {"Bellringer Recruit", "D-"},
      {"Rustgate Sentinel", "F"},    {"Shattered Causeway", "C"},  {"Quietus Ledger", "B"}};
  // Nine colour sets cycle over fifteen cards, so index 9 is white again. The bar checks in the
  // render tests count on index 5 having two colours, index 6 none and index 8 three.
  static const std::vector<std::string> COLOURS[] = {
      {"W"}, {"U"}, {"B"}, {"R"}, {"G"}, {"W", "U"}, {}, {"B", "G"}, {"R", "W", "G"}};
  PanelSession s;
  s.pack_number = 2;
  s.pick_number = 3;
  s.pack_size = 15;
  s.pool_size = 16;
  for (size_t i = 0; i < 15; ++i) {
    s.advice.push_back(row(CARDS[i].first, CARDS[i].second, COLOURS[i % 9]));
    // Grades are keyed by the lower-case name, while the advice keeps the name as written. Index 1
    // alone gets a reason, which the Next line is expected to quote.
    s.grades[QString::fromUtf8(CARDS[i].first).toLower().toStdString()] = {
        CARDS[i].second, i == 1 ? "Cheap interaction that keeps blue open." : ""};
  }
  s.best_pick = "Sunfall Paragon";
  s.runner_up = "Tidecaller Adept";
  s.ai_summary = "A bomb in your lane: white has flowed since pick 4 and nothing here competes.";
  s.colors_open = {"W", "U"};
  s.lane = draft::parse_lane({{"commitment", "Leaning"},
                              {"colors", "WU"},
                              {"contested", {"B"}},
                              {"cut", {"R", "G"}},
                              {"hole", "Two-drops: you have one."},
                              {"watch", "Blue flyers wheeling from the left."}});
  // The scores fall from 8.4 to 0.0 to give one full bar and one that is nearly empty. White lists
  // three late cards, one more than the note is expected to name.
  s.table = draft::parse_table(
      {{"pack", 2},
       {"from", "LEFT"},
       {"wheelsAt", 10},
       {"bots", true},
       {"cuts", "P1 cuts: red after pick 3"},
       {"colours",
        {{{"colour", "W"},
          {"score", 8.4},
          {"tier", "wide"},
          {"late", {"Sunfall Paragon", "Marsh Lantern", "X"}},
          {"wheeled", {"Bellringer Recruit"}}},
         {{"colour", "U"}, {"score", 6.1}, {"tier", "open"}, {"late", {"Tidecaller Adept"}}},
         {{"colour", "B"}, {"score", 3.0}, {"tier", "some"}},
         {{"colour", "R"}, {"score", 1.2}, {"tier", "thin"}},
         {{"colour", "G"}, {"score", 0.0}, {"tier", "cut"}}}}});
  // The curve adds up to the playables: 1 + 3 + 4 + 2 + 1 + 1 = 12. Keep the two in step when
  // changing either.
  s.pool_read = draft::parse_pool_read(
      {{"playables", 12},
       {"target", 23},
       {"creatures", 9},
       {"removal", 3},
       {"cardsLeft", 27},
       {"tricks", 1},
       {"fixing", 0},
       {"curve", {{"1", 1}, {"2", 3}, {"3", 4}, {"4", 2}, {"5", 1}, {"6+", 1}}},
       {"shortOn", {"two-drops", "removal"}}});
  return s;
}

using probe::plain;

class SidePanelTest : public ::testing::Test {
 protected:
  // isVisible() is false for every child of a hidden window, so the panel must be on screen before
  // a test asks.
  void SetUp() override {
    panel_.show();
    QCoreApplication::processEvents();
  }

  // The draft flag goes in before the session, so the render already works with the right one.
  void render(const PanelSession& s, bool in_draft = true) {
    panel_.set_in_draft(in_draft);
    panel_.render(s);
    settle();
  }

  // Handling a layout request can post further events, so one pass might leave sizes half updated.
  // Three passes give these follow-ups a chance to run.
  void settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  // Both pixel ratios, plus the layout checks every state must pass.
  void snapshot(const QString& name) {
    // The first settle gives the images a finished layout. The second handles whatever saving them
    // has posted, before the checks read positions.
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
  // A member added to Handles needs a line here as well: the braces fill the base part from
  // widgets() and leave the other pointers null. The widgets belong to the panel, so callers must
  // not delete them.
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

  using Row = probe::PackRow;
  std::vector<Row> rows() const { return probe::pack_rows(panel_); }

  // Nothing visible sticks out of the card, overlaps a sibling, or is squeezed below the height
  // its text needs; every row's badge sits in one column.
  void check_layout(const QString& name) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(panel_.width(), SidePanel::WIDTH);
    const QRect card = w().card->rect();
    for (QLabel* label : w().card->findChildren<QLabel*>()) {
      // Hidden labels may hold an old geometry and empty ones have no text to cut off, so both are
      // passed over.
      if (!label->isVisibleTo(w().card) || label->text().isEmpty()) continue;
      // A label whose grandparent is the rows host belongs to a pack row. Rows may be scrolled
      // outside the card, so they are checked separately below.
      if (label->parentWidget() && label->parentWidget()->parentWidget() == w().rows_host) continue;
      const QRect r(label->mapTo(w().card, QPoint(0, 0)), label->size());
      EXPECT_TRUE(card.contains(r))
          << label->objectName().toStdString() << " " << plain(label->text()).toStdString();
      // The height a wrapped label needs depends on the width it was given, so it is asked for at
      // the current width.
      if (label->wordWrap()) {
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << "cut off: " << plain(label->text()).toStdString();
      }
    }
    if (!w().scroll->isVisible()) return;
    std::optional<int> badge_x;
    const int viewport = w().scroll->viewport()->width();
    for (const Row& r : rows()) {
      // The position is taken within the rows host, so scrolling does not change it. The first row
      // sets the column and the others must match it.
      const int x = r.badge->mapTo(w().rows_host, QPoint(0, 0)).x();
      if (!badge_x) badge_x = x;
      EXPECT_EQ(x, *badge_x) << "row badges out of line";
      EXPECT_LE(x + r.badge->width(), viewport);
      EXPECT_GE(r.name->height(), r.name->heightForWidth(r.name->width()));
      // QRect::right() is left + width - 1, so a name at x 10 with width 100 ends at 109, and a
      // badge starting at 110 passes the strict comparison.
      EXPECT_LT(r.name->geometry().right(), r.badge->geometry().left());
    }
  }

  // The colour rows of the TABLE view being shown.
  std::vector<QWidget*> table_rows() const {
    std::vector<QWidget*> out;
    QLayout* column = w().table_rows_host->layout();
    for (int i = 0; i < column->count(); ++i) {
      QWidget* r = column->itemAt(i)->widget();
      // Rows not needed now may stay in the layout hidden. isHidden() looks at the row's own
      // state, so this also works while another view covers the table, where isVisible() would be
      // false for all of them.
      if (r != nullptr && !r->isHidden()) out.push_back(r);
    }
    return out;
  }

  // The fill's and the remaining track's stretch factors in a TABLE row.
  static std::pair<int, int> fill_stretch(QWidget* row) {
    // The row must contain a frame named "Track" with a box layout. The bar's length is held as
    // two stretch factors, so (100, 1) is a full bar and (1, 100) an almost empty one.
    auto* track = row->findChild<QFrame*>(QStringLiteral("Track"));
    auto* box = qobject_cast<QBoxLayout*>(track->layout());
    return {box->stretch(0), box->stretch(1)};
  }

  // The height the content needs, measured from scratch: every cached hint in the tree dropped.
  int fresh_height() const {
    // Children come first and the panel's own layout last, since the top layout would otherwise
    // answer from the hints it has cached. The height is asked for at the present width because
    // wrapped text makes it depend on that.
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
    // The origin is read once, before the press, so the global path does not shift as the panel
    // follows. The local point is worked out anew for each event: with the brand at (100, 100), a
    // step to (25, 5) is global (125, 105), and if the panel has already moved 10 to the right,
    // the local point is (15, 5).
    const QPoint origin = brand->mapToGlobal(QPoint(0, 0));
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons held) {
      const QPoint global = origin + local;
      QMouseEvent event(type, brand->mapFromGlobal(QPointF(global)), QPointF(global),
                        Qt::LeftButton, held, Qt::NoModifier);
      QCoreApplication::sendEvent(brand, &event);
    };
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    QPoint last = grab;
    for (QPoint step : steps) {
      send(QEvent::MouseMove, step, Qt::LeftButton);
      last = step;
    }
    // The release repeats the last position and so adds no movement. No button is held any more,
    // as Qt leaves the released one out of that set.
    send(QEvent::MouseButtonRelease, last, Qt::NoButton);
    settle();
  }

  QStringList row_names() const {
    QStringList out;
    for (const Row& r : rows()) out << plain(r.name->text());
    return out;
  }

  // gtest builds a new fixture object for each test, so the chosen view and reused rows do not
  // carry over between tests.
  SidePanel panel_;
};

}  // namespace
}  // namespace pellwyn::ui
