/*
 * Shows a table read as a heading, one bar per colour and a line of evidence. The constructor
 * builds the fixed frame, and render fills it, taking row widgets from pool_ and making new ones
 * only when a read has more colours than any before. Rows are hidden and reused, not deleted.
 * Render never shows the view itself; its owner decides that.
 */
#include "ui/table_view.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <algorithm>
#include <cmath>

#include "ui/palette.h"
#include "ui/panel_look.h"
#include "ui/widgets.h"

namespace pellwyn::ui {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QString colour_of(const draft::TableColour& entry) {
  return entry.colour.empty() ? QStringLiteral("?") : qs(entry.colour);
}

// Builds the heading from the parts that are known. Pack "2", from "LEFT" and a wheel at 9 give
// "PACK 2  ·  FROM THE LEFT  ·  WHEELS AT P9"; an empty or "0" pack becomes "?".
QString heading(const draft::TableRead& table) {
  QStringList head;
  const QString pack = qs(table.pack);
  head << QStringLiteral("PACK %1").arg(
      pack.isEmpty() || pack == QLatin1String("0") ? QStringLiteral("?") : pack);
  if (!table.from.empty()) head << QStringLiteral("FROM THE %1").arg(qs(table.from));
  head << (table.wheels_at ? QStringLiteral("WHEELS AT P%1").arg(*table.wheels_at)
                           : QStringLiteral("NO WHEEL"));
  if (table.bots) head << QStringLiteral("BOTS — WEAK EVIDENCE");
  return head.join(QStringLiteral("  ·  "));
}

// The two strongest colours' late cards and wheels, then the cuts.
QStringList evidence(const draft::TableRead& table) {
  // Pointers are sorted instead of the entries, so the table keeps its order for the bars. They
  // are valid only while table is.
  std::vector<const draft::TableColour*> ranked;
  for (const draft::TableColour& entry : table.colours) ranked.push_back(&entry);
  // The stable sort keeps equal scores in table order, so the note does not swap colours between
  // renders.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto* a, const auto* b) { return a->score > b->score; });
  QStringList note;
  for (size_t i = 0; i < std::min<size_t>(2, ranked.size()); ++i) {
    QStringList items;
    // At most two late cards and one wheeled card are named per colour. A colour with neither is
    // left out, and the third colour does not move up in its place.
    for (size_t j = 0; j < std::min<size_t>(2, ranked[i]->late.size()); ++j)
      items << qs(ranked[i]->late[j]);
    if (!ranked[i]->wheeled.empty())
      items << QStringLiteral("%1 wheeled").arg(qs(ranked[i]->wheeled.front()));
    if (!items.isEmpty())
      note << QStringLiteral("%1: %2").arg(colour_of(*ranked[i]), items.join(", "));
  }
  if (!table.cuts.empty()) {
    note << qs(table.cuts).replace(QStringLiteral("P1 cuts:"), QStringLiteral("Your pack 1 cuts:"));
  }
  return note;
}

}  // namespace

TableView::TableView() {
  auto* layout = column(this, 6, QMargins(0, 2, 0, 0));
  head_ = label({}, "ReadHead", true);
  rows_host_ = new QWidget;
  rows_ = column(rows_host_, 5);
  note_ = label({}, "ReadEvidence", true);
  layout->addWidget(head_);
  layout->addWidget(rows_host_);
  layout->addWidget(note_);
  hide();
}

// Makes one empty row and appends it to the layout, so the rows on screen stand in the same order
// as pool_.
TableView::Row TableView::new_row() {
  Row r;
  r.row = new QWidget;
  auto* layout = new QHBoxLayout(r.row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  r.letter = label({}, "ReadColour");
  r.letter->setFixedWidth(12);
  layout->addWidget(r.letter);

  auto* track = new QFrame;
  track->setObjectName(QStringLiteral("Track"));
  track->setFixedHeight(6);
  track->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  r.track = new QHBoxLayout(track);
  r.track->setContentsMargins(0, 0, 0, 0);
  r.track->setSpacing(0);
  r.fill = new QFrame;
  r.fill->setObjectName(QStringLiteral("Fill"));
  // The fill must be item 0 and the stretch item 1, because render sets the bar's length through
  // those two indexes.
  r.track->addWidget(r.fill, 1);
  r.track->addStretch(1);
  layout->addWidget(track, 1, Qt::AlignVCenter);

  r.score = label({}, "ReadScore");
  r.score->setFixedWidth(24);
  r.score->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(r.score);

  r.tier = label({}, "ReadTier");
  r.tier->setFixedWidth(52);
  layout->addWidget(r.tier);
  rows_->addWidget(r.row);
  return r;
}

void TableView::render(const draft::TableRead& table) {
  // Hiding all rows first removes leftovers when this read has fewer colours than the last one.
  for (const Row& r : pool_) r.row->hide();
  if (table.colours.empty()) {
    head_->setText(QStringLiteral("NOTHING SEEN YET"));
    note_->setText(QStringLiteral(
        "The read builds as packs come round. Nothing to say on the first few picks."));
    // Needed because an earlier render may have hidden the note for lack of evidence.
    note_->show();
    return;
  }
  head_->setText(heading(table));

  // Bars are relative to the best score, but never to less than 1. That avoids dividing by zero
  // and keeps weak reads short: scores 4 and 3 give 100 and 75, a lone 0.5 gives 50.
  double top = 1.0;
  for (const draft::TableColour& entry : table.colours) top = std::max(top, entry.score);
  for (size_t i = 0; i < table.colours.size(); ++i) {
    const draft::TableColour& entry = table.colours[i];
    if (i == pool_.size()) pool_.push_back(new_row());
    // Taken after the push_back, which may move the pool's elements and would leave an earlier
    // reference dangling.
    const Row& r = pool_[i];

    const QString colour = colour_of(entry);
    r.letter->setText(colour);
    // Only a single character is looked up; anything longer, or without a colour of its own, gets
    // the muted one.
    const char* bar = colour.size() == 1 ? bar_colour(colour[0]) : nullptr;
    set_sheet(r.letter,
              QStringLiteral("color: %1;").arg(QLatin1String(bar ? bar : palette::MUTED_TEXT)));

    const QString tier = qs(entry.tier);
    // Looked up in lower case but shown in upper case, so the incoming case does not matter.
    const char* tier_col = tier_colour(tier.toLower());
    set_sheet(r.fill, QStringLiteral("background: %1; border-radius: 3px;")
                          .arg(QLatin1String(tier_col ? tier_col : palette::NO_COLOUR)));
    // Round half to even; outlandish scores are held to the track's ends.
    const double scaled = std::clamp(entry.score / top * 100.0, 0.0, 100.0);
    const int p = static_cast<int>(std::nearbyint(scaled));
    // Neither share drops to 0: a full bar is 100 to 1 and an empty one 1 to 100, which leaves a
    // sliver of fill.
    r.track->setStretch(0, std::max(1, p));
    r.track->setStretch(1, std::max(1, 100 - p));

    r.score->setText(QString::number(entry.score, 'f', 1));
    r.tier->setText(tier.toUpper());
    set_sheet(r.tier, QStringLiteral("color: %1;")
                          .arg(QLatin1String(tier_col ? tier_col : palette::HEADING_TEXT)));
    r.row->show();
  }

  const QStringList note = evidence(table);
  note_->setText(breakable(note.join(QStringLiteral("  ·  "))));
  note_->setVisible(!note.isEmpty());
}

}  // namespace pellwyn::ui
