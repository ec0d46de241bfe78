#pragma once
// The scrolling list of the pack's cards. A plain scroll area measures its content once, while
// the list is still empty, and would then stay at its minimum height however many rows arrive;
// this one asks for the height its rows need now, and the panel's layout holds it between the
// list's minimum and maximum.
#include <QScrollArea>

namespace pellwyn::ui {

class PackList : public QScrollArea {
  Q_OBJECT

 public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override;
};

}  // namespace pellwyn::ui
