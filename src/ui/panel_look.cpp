/*
 * Turns card colours, tiers and grades into style-sheet text, and restyles a widget only when
 * something differs. bar_background draws on bar_colour and set_grade_badge on set_sheet. Nothing
 * is remembered between calls: what was last applied is read back from the widget itself.
 */
#include "ui/panel_look.h"

#include <QLabel>
#include <algorithm>
#include <vector>

#include "ui/palette.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace pellwyn::ui {

const char* bar_colour(QChar letter) {
  switch (letter.unicode()) {
    case 'W':
      return palette::BAR_W;
    case 'U':
      return palette::BAR_U;
    case 'B':
      return palette::BAR_B;
    case 'R':
      return palette::BAR_R;
    case 'G':
      return palette::BAR_G;
    default:
      return nullptr;
  }
}

// Matching is exact and case-sensitive, so "Wide" gives null, while the tier literally called
// "unknown" gives the no-colour grey.
const char* tier_colour(const QString& tier) {
  static const std::pair<const char*, const char*> TIERS[] = {
      {"wide", palette::GREEN}, {"open", "#b4e645"}, {"some", "#f5c542"},
      {"thin", "#ff8a65"},      {"cut", "#e53935"},  {"unknown", palette::NO_COLOUR}};
  for (const auto& [name, colour] : TIERS) {
    if (tier == QLatin1String(name)) return colour;
  }
  return nullptr;
}

QString bar_background(const Card& card) {
  const std::vector<std::string>& source = card.colors.empty() ? card.color_identity : card.colors;
  std::vector<const char*> colours;
  // Walking WUBRG instead of the card's own list fixes the order and drops duplicates: G, W, W
  // yields the W colour, then G. Entries that are not one of these letters add nothing.
  for (char letter : WUBRG) {
    const bool has = std::any_of(source.begin(), source.end(), [&](const std::string& c) {
      return c.size() == 1 && c[0] == letter;
    });
    if (has) colours.push_back(bar_colour(QChar::fromLatin1(letter)));
  }
  if (colours.empty()) return QString::fromLatin1(palette::NO_COLOUR);
  if (colours.size() == 1) return QString::fromLatin1(colours.front());
  return QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)")
      .arg(QLatin1String(colours.front()), QLatin1String(colours.back()));
}

QString breakable(const QString& text) {
  constexpr int RUN = 18;
  QString out;
  out.reserve(text.size() + text.size() / RUN);
  int run = 0;
  for (QChar c : text) {
    run = c.isSpace() ? 0 : run + 1;
    // The break goes in before the 19th character of a run, which then counts as the first of the
    // next run: 40 letters get breaks after 18 and 36.
    if (run > RUN) {
      out += QChar(0x200B);
      run = 1;
    }
    out += c;
  }
  return out;
}

void set_sheet(QWidget* widget, const QString& sheet) {
  if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

void set_kind(QWidget* widget, const char* object_name) {
  const QString name = QString::fromLatin1(object_name);
  if (widget->objectName() == name) return;
  widget->setObjectName(name);
  // Qt does not match #name selectors again when an object name changes, so the new name needs
  // this call after it.
  repolish(widget);
}

QLabel* grade_badge(bool large) {
  auto* badge = new QLabel;
  badge->setAlignment(Qt::AlignCenter);
  badge->setFixedSize(large ? QSize(36, 24) : QSize(32, 20));
  return badge;
}

void set_grade_badge(QLabel* badge, const QString& grade, bool large) {
  const QString text = grade.isEmpty() ? QStringLiteral("?") : grade;
  badge->setText(text);
  const QString colour = grade_color(text).name();
  set_sheet(badge, QStringLiteral("color: %1; border: 1px solid %1; border-radius: 6px; "
                                  "font-size: %2px; font-weight: 800; "
                                  "background: rgba(0,0,0,0.28);")
                       .arg(colour)
                       .arg(large ? 13 : 11));
}

}  // namespace pellwyn::ui
