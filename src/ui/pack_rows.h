#pragma once
// The scrolling list of the pack's cards: a colour bar, the name and a small grade badge per row.
// UI thread only.
#include <QScrollArea>
#include <QString>
#include <vector>

class QFrame;
class QLabel;
class QVBoxLayout;

namespace pellwyn::ui {

struct PackRowContent {
  QString name;
  QString grade;     // "…" while the pack is being read
  QString bar;       // the bar's background (a colour or a gradient)
  bool top = false;  // one of the cards to take
};

class PackRows : public QScrollArea {
  Q_OBJECT

 public:
  PackRows();
  void render(const std::vector<PackRowContent>& rows);
  QWidget* rows_host() const { return widget(); }

  // A plain scroll area measures its content once, while the list is still empty, and would
  // stay at its minimum however many rows arrive; this one asks for the height its rows need
  // now, and the panel's layout holds it between the list's minimum and maximum.
  QSize sizeHint() const override;

 private:
  // Rows are made on first use and then updated in place: a render runs after every change,
  // and creating and styling widgets is most of what it would otherwise cost.
  struct Row {
    QWidget* row = nullptr;
    QFrame* bar = nullptr;
    QLabel* name = nullptr;
    QLabel* badge = nullptr;
  };
  QVBoxLayout* column_ = nullptr;
  std::vector<Row> rows_;
};

}  // namespace pellwyn::ui
