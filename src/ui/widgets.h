#pragma once
// Small builders for the widgets the windows assemble by hand. UI thread only.
#include <QMargins>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace pellwyn::ui {

// A label named for the style sheets, optionally word-wrapped.
QLabel* label(const QString& text, const char* object_name, bool wrap = false);
QPushButton* button(const QString& text, const char* object_name);
// A one-pixel horizontal line, coloured by the style sheets under `object_name`.
QFrame* rule(const char* object_name);
// A vertical layout installed on `host`.
QVBoxLayout* column(QWidget* host, int spacing, QMargins margins = {});
// Re-applies the style sheets after a property or object name they select on has changed.
void repolish(QWidget* widget);
// MODIFIER_LABEL as a QString: "Option" on macOS, "Alt" elsewhere.
QString modifier_label();

}  // namespace pellwyn::ui
