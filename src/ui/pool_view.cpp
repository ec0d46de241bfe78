/*
 * Shows a drafted pool as six titled counts, a curve line and a sentence on what is lacking. The
 * constructor lays out empty parts and hides the view; render then rewrites the texts from one
 * PoolRead, making the count cells the first time a pool is present and reusing them afterwards.
 * Showing the view itself is left to its owner.
 */
#include "ui/pool_view.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "ui/panel_look.h"
#include "ui/widgets.h"

namespace pellwyn::ui {

namespace {

// A count as a whole number when it is one, the fallback when it is missing.
QString count_text(const std::optional<double>& n, int fallback) {
  if (!n || !std::isfinite(*n)) return QString::number(fallback);
  // Whole values lose their decimals, so 2.0 reads "2" while 2.5 stays "2.5"; the 1e15 bound keeps
  // the cast well inside long long.
  if (*n == std::floor(*n) && std::abs(*n) < 1e15)
    return QString::number(static_cast<long long>(*n));
  return QString::number(*n);
}

}  // namespace

PoolView::PoolView() {
  auto* layout = column(this, 8, QMargins(0, 2, 0, 0));
  stats_host_ = new QWidget;
  stats_ = new QGridLayout(stats_host_);
  stats_->setContentsMargins(0, 0, 0, 0);
  stats_->setHorizontalSpacing(8);
  stats_->setVerticalSpacing(6);
  curve_ = label({}, "Curve");
  short_ = label({}, "ReadEvidence", true);
  layout->addWidget(stats_host_);
  layout->addWidget(curve_);
  layout->addWidget(short_);
  hide();
}

void PoolView::render(const draft::PoolRead& pool) {
  if (!pool.present) {
    stats_host_->hide();
    curve_->setText({});
    short_->setText(QStringLiteral("Nothing drafted yet."));
    return;
  }
  // With 17 playables and no target the first entry reads "17/23".
  const std::pair<const char*, QString> stats[] = {
      {"PLAYABLES",
       QStringLiteral("%1/%2").arg(count_text(pool.playables, 0), count_text(pool.target, 23))},
      {"CREATURES", count_text(pool.creatures, 0)},
      {"REMOVAL", count_text(pool.removal, 0)},
      {"LEFT TO TAKE", count_text(pool.cards_left, 0)},
      {"TRICKS", count_text(pool.tricks, 0)},
      {"FIXING", count_text(pool.fixing, 0)},
  };
  // The titles never change, so only the value labels are kept for later renders. Index 4, TRICKS,
  // lands in row 1, column 1.
  if (values_.empty()) {
    for (int i = 0; i < 6; ++i) {
      auto* cell = new QWidget;
      auto* cell_layout = column(cell, 1);
      cell_layout->addWidget(label(QString::fromLatin1(stats[i].first), "StatKey"));
      values_.push_back(label({}, "StatVal"));
      cell_layout->addWidget(values_.back());
      stats_->addWidget(cell, i / 3, i % 3);
    }
  }
  for (int i = 0; i < 6; ++i) values_[i]->setText(stats[i].second);
  stats_host_->show();

  static const char* const BUCKETS[] = {"1", "2", "3", "4", "5", "6+"};
  QStringList parts{QStringLiteral("Curve")};
  for (size_t i = 0; i < pool.curve.size(); ++i) {
    // An empty bucket is still listed, as in "1:0", so the positions stay put between renders.
    parts << QStringLiteral("%1:%2").arg(QLatin1String(BUCKETS[i]), count_text(pool.curve[i], 0));
  }
  curve_->setText(parts.join(QStringLiteral("   ")));

  QStringList short_on;
  for (const std::string& item : pool.short_on) short_on << QString::fromStdString(item);
  short_->setText(short_on.isEmpty()
                      ? QStringLiteral("Nothing glaring missing.")
                      : breakable(QStringLiteral("Short on %1.").arg(short_on.join(", "))));
}

}  // namespace pellwyn::ui
