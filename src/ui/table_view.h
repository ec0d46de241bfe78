#pragma once
// The side panel's TABLE view: the colours flowing from the neighbouring seats, one bar each,
// under a heading and over a note of the evidence. UI thread only.
#include <QWidget>
#include <vector>

#include "draft/advice.h"

class QBoxLayout;
class QFrame;
class QLabel;
class QVBoxLayout;

namespace pellwyn::ui {

class TableView : public QWidget {
  Q_OBJECT

 public:
  TableView();
  void render(const draft::TableRead& table);

  QLabel* head() const { return head_; }
  QWidget* rows_host() const { return rows_host_; }
  QLabel* note() const { return note_; }

 private:
  struct Row {
    QWidget* row = nullptr;
    QLabel* letter = nullptr;
    QBoxLayout* track = nullptr;  // the fill, then the stretch after it
    QFrame* fill = nullptr;
    QLabel* score = nullptr;
    QLabel* tier = nullptr;
  };
  Row new_row();

  QLabel* head_ = nullptr;
  QWidget* rows_host_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QLabel* note_ = nullptr;
  std::vector<Row> pool_;  // made on first use, reused after
};

}  // namespace pellwyn::ui
