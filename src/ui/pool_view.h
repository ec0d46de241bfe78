#pragma once
// The side panel's DECK view: the pool counted as a deck (six counts, the curve, what is short).
// UI thread only.
#include <QWidget>
#include <vector>

#include "draft/advice.h"

class QGridLayout;
class QLabel;

namespace pellwyn::ui {

class PoolView : public QWidget {
  Q_OBJECT

 public:
  PoolView();
  void render(const draft::PoolRead& pool);

  QWidget* stats_host() const { return stats_host_; }
  QLabel* curve() const { return curve_; }
  QLabel* short_line() const { return short_; }

 private:
  QWidget* stats_host_ = nullptr;
  QGridLayout* stats_ = nullptr;
  std::vector<QLabel*> values_;  // the six cells, made on first use
  QLabel* curve_ = nullptr;
  QLabel* short_ = nullptr;
};

}  // namespace pellwyn::ui
