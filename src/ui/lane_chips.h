#pragma once
// The side panel's lane chips, three to a line: the lane, the open, contested and cut colours.
// UI thread only.
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

class QGridLayout;
class QLabel;

namespace pellwyn::ui {

enum class ChipKind { Lane, Open, Contested, Cut };

struct Chip {
  ChipKind kind;
  QString text;
};

class LaneChips : public QWidget {
  Q_OBJECT

 public:
  // `max_text_width`: no chip grows wider than this; longer texts are elided.
  explicit LaneChips(int max_text_width);
  // Shows the chips in order; with none the whole row is hidden.
  void render(const std::vector<Chip>& chips);
  // The full texts of the chips shown, in order.
  QStringList texts() const { return texts_; }

 private:
  int max_text_width_;
  QGridLayout* grid_ = nullptr;
  std::vector<QLabel*> labels_;  // made on first use, reused after
  QStringList texts_;
};

}  // namespace pellwyn::ui
