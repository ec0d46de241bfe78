#pragma once
// The look every window shares: grade colours, the small general style sheet and the font
// family names that style sheets and code-built fonts refer to. UI thread only.
#include <QColor>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <array>
#include <string_view>

namespace pellwyn::ui {

struct GradeColor {
  std::string_view grade;
  QRgb rgb;
};

// The one source of grade colours: panel badges and card stamps both read it.
inline constexpr std::array<GradeColor, 14> GRADE_COLORS{{
    {"A+", 0x3DDC84},
    {"A", 0x3DDC84},
    {"A-", 0x7CDE6A},
    {"B+", 0xB4E645},
    {"B", 0xD4E157},
    {"B-", 0xF0E36A},
    {"C+", 0xF5C542},
    {"C", 0xFFB74D},
    {"C-", 0xFFA726},
    {"D+", 0xFF8A65},
    {"D", 0xFF7043},
    {"D-", 0xF4511E},
    {"F", 0xE53935},
    {"?", 0x90A4AE},
}};

// Colour of "?": every grade outside the table (empty, the pending "…", garbage) gets it.
inline constexpr QRgb UNKNOWN_GRADE_RGB = 0x90A4AE;

QColor grade_color(const QString& grade);

// Family names. Style sheets name the display face as "Fraunces", Georgia, serif and body text
// as "Segoe UI", "Inter", sans-serif; fonts built in code use BODY_FAMILY with the fallbacks of
// body_families() so that Linux machines land on a packaged face (Inter, then DejaVu Sans).
inline constexpr const char* DISPLAY_FAMILY = "Fraunces";
inline constexpr const char* BODY_FAMILY = "Segoe UI";
QStringList body_families();     // "Segoe UI", "Inter", "DejaVu Sans"
QStringList display_families();  // "Fraunces", "Georgia", "DejaVu Serif"

}  // namespace pellwyn::ui
