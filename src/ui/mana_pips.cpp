/*
 * Turns a written mana cost into a row of small styled labels. The cost is parsed into symbols,
 * each symbol becomes a text and a background, and a stylesheet puts that background on a
 * fixed-size label. A symbol with a slash is split there and shows a colour for each side.
 */
#include "ui/mana_pips.h"

#include <QHBoxLayout>
#include <QLabel>
#include <map>

#include "draft/mana_cost.h"

namespace pellwyn::ui {

using draft::parse_cost;

QString pip_color(std::string_view symbol) {
  static const std::map<std::string_view, const char*> colors = {
      {"W", "#FFFBD5"}, {"U", "#AAE0FA"}, {"B", "#CBC2BF"},
      {"R", "#F9AA8F"}, {"G", "#9BD3AE"}, {"C", "#CAC5C0"}};
  auto it = colors.find(symbol);
  return QString::fromLatin1(it != colors.end() ? it->second : PIP_GENERIC);
}

PipLook pip_look(const std::string& symbol) {
  PipLook look;
  QString sym = QString::fromStdString(symbol);
  // "10" stays whole, while a longer symbol without a slash keeps only its first character.
  look.text = sym.size() <= 2 ? sym : sym.left(1);
  auto slash = symbol.find('/');
  if (slash == std::string::npos) {
    look.background = pip_color(symbol);
    return look;
  }
  std::string first = symbol.substr(0, slash);
  std::string second = symbol.substr(slash + 1);
  if (second.empty()) second = "C";
  const bool numeric = draft::all_digits(first);
  QString left = numeric ? QString::fromLatin1(PIP_GENERIC) : pip_color(first);
  // Everything after the first slash is looked up as one symbol, so the "P" of "W/P" gets the
  // generic colour.
  QString right = pip_color(second);
  // "2/W" keeps its number; "W/U" is told by its colours alone.
  look.text = numeric ? QString::fromStdString(first) : QString();
  // The stops at 0.5 and 0.5001 nearly coincide, which gives a hard diagonal edge instead of a
  // blend.
  look.background = QStringLiteral(
                        "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:0.5 %1, "
                        "stop:0.5001 %2, stop:1 %2)")
                        .arg(left, right);
  return look;
}

QWidget* mana_widget(std::string_view cost, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(2);
  for (const auto& symbol : parse_cost(cost)) {
    PipLook look = pip_look(symbol);
    auto* pip = new QLabel(look.text);
    pip->setFixedSize(PIP_SIZE, PIP_SIZE);
    pip->setAlignment(Qt::AlignCenter);
    pip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; font-size: 9px; "
                                      "font-weight: 800; border-radius: 7px; }")
                           .arg(QString::fromLatin1(PIP_INK), look.background));
    h->addWidget(pip);
  }
  return w;
}

}  // namespace pellwyn::ui
