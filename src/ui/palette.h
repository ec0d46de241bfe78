#pragma once
// The colours of the dark overlay windows, named once. Style sheets refer to them as "@name"
// (see ui/style_sheets.h); code that builds a style or a painter colour uses the constants.
#include <string_view>

namespace pellwyn::ui::palette {

inline constexpr const char* CARD = "#0b0f16";        // the side panel's and settings card
inline constexpr const char* GOLD = "#d4af6a";        // filled buttons, checked boxes, tabs
inline constexpr const char* PALE_GOLD = "#e8d5a3";   // wordmarks, hovers, the selected tab
inline constexpr const char* LIGHT_GOLD = "#f4e4b3";  // the recommended card's name
inline constexpr const char* GREEN = "#3ddc84";       // the "TAKE" call, the open lane
inline constexpr const char* BODY_TEXT = "#c7d0dc";
inline constexpr const char* MUTED_TEXT = "#8a94a3";    // state line, empty-state body, icons
inline constexpr const char* HEADING_TEXT = "#6f7b8b";  // small capital headings
inline constexpr const char* INK_ON_GOLD = "#14181f";   // text on gold buttons
inline constexpr const char* NO_COLOUR = "#3a4351";     // a card or tier without a colour

// Colour-letter bars of the side panel, in W, U, B, R, G order.
inline constexpr const char* BAR_W = "#d8d0b4";
inline constexpr const char* BAR_U = "#5f9bd6";
inline constexpr const char* BAR_B = "#8c7aa3";
inline constexpr const char* BAR_R = "#d3644a";
inline constexpr const char* BAR_G = "#5cae72";

struct Named {
  std::string_view name;
  const char* colour;
};

// The names style sheets may use, e.g. "color: @pale_gold;".
inline constexpr Named STYLE_COLOURS[] = {
    {"card", CARD},
    {"gold", GOLD},
    {"pale_gold", PALE_GOLD},
    {"light_gold", LIGHT_GOLD},
    {"green", GREEN},
    {"body_text", BODY_TEXT},
    {"muted_text", MUTED_TEXT},
    {"heading_text", HEADING_TEXT},
    {"ink_on_gold", INK_ON_GOLD},
};

}  // namespace pellwyn::ui::palette
