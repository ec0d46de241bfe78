/*
 * Looks grades up in the shared colour table and lists font families in order of preference, with
 * packaged or common faces as fallbacks.
 */
#include "ui/theme.h"

namespace pellwyn::ui {

QColor grade_color(const QString& grade) {
  const QByteArray utf8 = grade.toUtf8();
  // The key only views the bytes of utf8, which must therefore stay alive through the loop.
  const std::string_view key(utf8.constData(), static_cast<size_t>(utf8.size()));
  for (const GradeColor& entry : GRADE_COLORS) {
    if (entry.grade == key) return QColor::fromRgb(entry.rgb);
  }
  return QColor::fromRgb(UNKNOWN_GRADE_RGB);
}

QStringList body_families() {
  return {QStringLiteral("Segoe UI"), QStringLiteral("Inter"), QStringLiteral("DejaVu Sans")};
}

QStringList display_families() {
  return {QStringLiteral("Fraunces"), QStringLiteral("Georgia"), QStringLiteral("DejaVu Serif")};
}

}  // namespace pellwyn::ui
