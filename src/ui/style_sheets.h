#pragma once
// The windows' style sheets, kept as resource files (ui/styles/*.qss) with the palette's colours
// filled in. UI thread only.
#include <QString>

namespace pellwyn::ui {

enum class Sheet { SidePanel, DeckWindow, Settings, Login, AccountRow };

// The sheet's text with every "@name" of the palette replaced by its colour.
QString style_sheet(Sheet sheet);
// The substitution alone, for any text.
QString with_palette(QString text);

}  // namespace pellwyn::ui
