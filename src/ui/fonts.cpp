/*
 * Finds the display font on disk and registers it with Qt. display_font_path() picks the first
 * existing candidate, and load_fonts() turns that path into a family name. Each failure there
 * returns an empty string, so callers can carry on with the fallback fonts.
 */
#include "ui/fonts.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <system_error>

#include "core/logging.h"

namespace pellwyn::ui {

namespace fs = std::filesystem;

fs::path display_font_path() {
  std::vector<fs::path> candidates;
  // The executable's directory is known to Qt only once an application object exists.
  if (QCoreApplication::instance() != nullptr) {
    const fs::path exe_dir = QCoreApplication::applicationDirPath().toStdString();
    // For an executable in /opt/app/bin this looks in /opt/app/assets, and the next line in
    // /opt/app/bin/assets.
    candidates.push_back(exe_dir.parent_path() / "assets" / DISPLAY_FONT_FILE);
    candidates.push_back(exe_dir / "assets" / DISPLAY_FONT_FILE);
  }
#ifdef PELLWYN_ASSETS_DIR
  candidates.push_back(fs::path(PELLWYN_ASSETS_DIR) / DISPLAY_FONT_FILE);
#endif
  std::error_code ec;
  for (const fs::path& candidate : candidates) {
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  // When nothing exists a path is still returned, so that load_fonts() can name it in the log.
  return candidates.empty() ? fs::path(DISPLAY_FONT_FILE) : candidates.front();
}

QString load_fonts() { return load_fonts(display_font_path()); }

QString load_fonts(const fs::path& font_file) {
  // The font database needs a GUI application; a console-only run just keeps the fallbacks.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return {};
  std::error_code ec;
  const QString path = QString::fromStdString(font_file.string());
  if (!fs::is_regular_file(font_file, ec)) {
    // Optional program data: the style sheets fall back to Georgia and serif.
    qCInfo(logging::ui()) << "display font not found at" << path << "- using the serif fallback";
    return {};
  }
  // A negative id means that Qt could not load the file as a font.
  const int id = QFontDatabase::addApplicationFont(path);
  if (id < 0) {
    qCWarning(logging::ui()) << "display font" << path
                             << "could not be registered; using the serif fallback";
    return {};
  }
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) {
    qCWarning(logging::ui()) << "display font" << path
                             << "names no family; using the serif fallback";
    return {};
  }
  return families.front();
}

}  // namespace pellwyn::ui
