#pragma once
// What the side panel's parts share: colour rules, the grade badge and careful restyling.
// UI thread only.
#include <QString>

#include "core/models.h"

class QLabel;
class QWidget;

namespace pellwyn::ui {

// The bar colour of a colour letter, or null for anything else.
const char* bar_colour(QChar letter);
// The colour of a table tier (matched in lower case), or null for an unknown tier.
const char* tier_colour(const QString& tier);
// A card's colour bar: one colour, a top-to-bottom gradient of its first and last colours
// (WUBRG order, from `colors`, else `color_identity`), or the no-colour grey.
QString bar_background(const Card& card);

// Long unbroken words (a 200-character name from a bad row) would push the fixed-width panel
// wider; a zero-width space every few characters lets them wrap instead.
QString breakable(const QString& text);

// Style sheets are parsed again on every assignment, so unchanged ones are left alone.
void set_sheet(QWidget* widget, const QString& sheet);
// A style-sheet selector name; the widget is restyled only when it changes.
void set_kind(QWidget* widget, const char* object_name);

// A grade badge: large (the call) or small (the rows), its text and border in the grade colour.
QLabel* grade_badge(bool large);
void set_grade_badge(QLabel* badge, const QString& grade, bool large);

}  // namespace pellwyn::ui
