#pragma once
// The program's mark, a cut gem, painted from fixed geometry so the icon needs no data file.
#include <QIcon>
#include <QPixmap>
#include <array>

#include "ui/palette.h"

namespace pellwyn::ui {

inline constexpr int FACETS = 5;
inline constexpr int LIT_INDEX = 1;
inline constexpr int DETAIL_FLOOR = 40;
inline constexpr std::array<int, 9> ICON_SIZES{16, 20, 24, 32, 40, 48, 64, 128, 256};
inline constexpr const char* GOLD_200 = palette::LIGHT_GOLD;
inline constexpr const char* GOLD_400 = palette::GOLD;
inline constexpr const char* GOLD_500 = "#b8924a";
inline constexpr const char* FACET_INK = "#6b4f21";

// A size x size pixmap with the gem on a fully transparent background; facet detail from
// DETAIL_FLOOR pixels up.
QPixmap gem_pixmap(int size);
// One directly painted gem per ICON_SIZES entry (none scaled from another).
QIcon app_icon();

}  // namespace pellwyn::ui
