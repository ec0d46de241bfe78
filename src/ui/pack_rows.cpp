/*
 * Shows the pack as a vertical list of reusable row widgets inside a scroll area. Each render
 * hides the surplus rows, creates those still lacking and rewrites the rest, so row i always shows
 * entry i of the latest list. The size hint is then worked out from the content as it stands.
 */
#include "ui/pack_rows.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/panel_look.h"
#include "ui/widgets.h"

namespace pellwyn::ui {

PackRows::PackRows() {
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setMinimumHeight(150);
  setMaximumHeight(410);
  auto* host = new QWidget;
  column_ = column(host, 2);
  // Takes up the spare height, so a few rows stay together at the top.
  column_->addStretch(1);
  setWidget(host);
}

void PackRows::render(const std::vector<PackRowContent>& rows) {
  // Going from 14 entries to 13 hides the last row but keeps it for a later, longer list.
  for (size_t i = rows.size(); i < rows_.size(); ++i) rows_[i].row->hide();
  for (size_t i = 0; i < rows.size(); ++i) {
    // True only when the pool has run out; the push_back below then makes rows_[i] valid.
    if (i == rows_.size()) {
      Row r;
      r.row = new QWidget;
      auto* layout = new QHBoxLayout(r.row);
      layout->setContentsMargins(2, 3, 2, 3);
      layout->setSpacing(9);
      r.bar = new QFrame;
      r.bar->setObjectName(QStringLiteral("RowBar"));
      r.bar->setFixedSize(3, 16);
      layout->addWidget(r.bar, 0, Qt::AlignVCenter);
      r.name = label({}, "RowName", true);
      layout->addWidget(r.name, 1);
      r.badge = grade_badge(false);
      layout->addWidget(r.badge, 0, Qt::AlignVCenter);
      column_->insertWidget(column_->count() - 1, r.row);  // above the closing stretch
      rows_.push_back(r);
    }
    const Row& r = rows_[i];
    const PackRowContent& content = rows[i];
    set_sheet(r.bar, QStringLiteral("background: %1;").arg(content.bar));
    set_kind(r.name, content.top ? "RowNameTop" : "RowName");
    r.name->setText(breakable(content.name));
    set_grade_badge(r.badge, content.grade, false);
    // A reused row may have been hidden by a shorter list.
    r.row->show();
  }
}

QSize PackRows::sizeHint() const {
  const QWidget* content = widget();
  const int frame = 2 * frameWidth();
  const QSize hint = content->sizeHint();
  // Word-wrapped names are as tall as the width they get: measure at the viewport's width once
  // the list has one.
  const int width = viewport()->width() > 0 ? viewport()->width() : hint.width();
  const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : hint.height();
  return {hint.width() + frame, height + frame};
}

}  // namespace pellwyn::ui
