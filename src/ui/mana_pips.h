#pragma once
// How the symbols of a mana cost are drawn: a row of small coloured circles.
#include <QString>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace pellwyn::ui {

inline constexpr int PIP_SIZE = 15;
inline constexpr const char* PIP_INK = "#1A1512";
inline constexpr const char* PIP_GENERIC = "#CAC5C0";

// The pip colour of a mana symbol; the generic colour for anything without one of its own.
QString pip_color(std::string_view symbol);

// What one pip shows: its text and its background (a colour or a diagonal split gradient).
struct PipLook {
  QString text;
  QString background;
};
PipLook pip_look(const std::string& symbol);
// A row of pips, one per symbol, in written order.
QWidget* mana_widget(std::string_view cost, QWidget* parent = nullptr);

}  // namespace pellwyn::ui
