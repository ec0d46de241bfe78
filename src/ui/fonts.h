#pragma once
// Registers the optional display face. The program runs without the file: every style sheet
// falls back to Georgia and then the generic serif.
#include <QString>
#include <filesystem>

namespace pellwyn::ui {

inline constexpr const char* DISPLAY_FONT_FILE = "Fraunces-SemiBold.ttf";

// Where the display face is looked for: "assets" beside the executable's directory (installed
// tree), beside the executable, and the source tree's assets directory (development runs).
std::filesystem::path display_font_path();

// Registers the display font with the application font database and returns its first family
// name, or an empty text when the file is missing or unusable or no GUI application exists.
// Call once after the QApplication exists and before any window is built. Never throws.
QString load_fonts();
QString load_fonts(const std::filesystem::path& font_file);

}  // namespace pellwyn::ui
