#include "ui/theme.h"

namespace pellwyn::ui {

QColor grade_color(const QString& grade) {
  const QByteArray utf8 = grade.toUtf8();
  const std::string_view key(utf8.constData(), static_cast<size_t>(utf8.size()));
  for (const GradeColor& entry : GRADE_COLORS) {
    if (entry.grade == key) return QColor::fromRgb(entry.rgb);
  }
  return QColor::fromRgb(UNKNOWN_GRADE_RGB);
}

const char* const PANEL_QSS = R"(
QLabel#Subtitle { color: #9BB0C9; font-size: 12px; }
QPushButton {
  background: #243044; color: #E8EEF7; border: 1px solid #3A516E;
  border-radius: 4px; padding: 6px 10px;
}
QPushButton:hover { background: #2E3D56; }
)";

QString theme_style_sheet() { return QString::fromLatin1(PANEL_QSS); }

QStringList body_families() {
  return {QStringLiteral("Segoe UI"), QStringLiteral("Inter"), QStringLiteral("DejaVu Sans")};
}

QStringList display_families() {
  return {QStringLiteral("Fraunces"), QStringLiteral("Georgia"), QStringLiteral("DejaVu Serif")};
}

}  // namespace pellwyn::ui
