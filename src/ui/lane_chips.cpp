/*
 * Shows a list of chips by reusing labels. render() hides surplus labels, adds missing ones to the
 * grid and restyles the rest, so labels_ only grows and a label keeps its cell. texts_ holds the
 * full wording, since the labels may show a shortened one.
 */
#include "ui/lane_chips.h"

#include <QGridLayout>
#include <QLabel>

#include "ui/panel_look.h"
#include "ui/widgets.h"

namespace pellwyn::ui {

namespace {
const char* object_name(ChipKind kind) {
  switch (kind) {
    case ChipKind::Lane:
      return "ChipLane";
    case ChipKind::Open:
      return "ChipOpen";
    case ChipKind::Contested:
      return "ChipContested";
    case ChipKind::Cut:
      return "ChipCut";
  }
  return "ChipLane";
}
}  // namespace

LaneChips::LaneChips(int max_text_width) : max_text_width_(max_text_width) {
  grid_ = new QGridLayout(this);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setHorizontalSpacing(5);
  grid_->setVerticalSpacing(5);
  // Three chips to a line, held left by a stretching fourth column.
  grid_->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
  grid_->setColumnStretch(3, 1);
  hide();
}

void LaneChips::render(const std::vector<Chip>& chips) {
  for (size_t i = chips.size(); i < labels_.size(); ++i) labels_[i]->hide();
  texts_.clear();
  for (size_t i = 0; i < chips.size(); ++i) {
    const char* kind = object_name(chips[i].kind);
    // Labels are made in index order, so i can equal the size but not pass it. Index 4 lands in
    // row 1, column 1.
    if (i == labels_.size()) {
      QLabel* chip = label({}, kind);
      chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      grid_->addWidget(chip, static_cast<int>(i / 3), static_cast<int>(i % 3));
      labels_.push_back(chip);
    }
    QLabel* chip = labels_[i];
    set_kind(chip, kind);
    // Applies the style sheet's font now; otherwise the text could be measured and cut with the
    // wrong metrics.
    chip->ensurePolished();
    chip->setText(chip->fontMetrics().elidedText(chips[i].text, Qt::ElideRight, max_text_width_));
    chip->show();
    texts_ << chips[i].text;
  }
  setVisible(!chips.empty());
}

}  // namespace pellwyn::ui
