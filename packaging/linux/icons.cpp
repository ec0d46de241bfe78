// Writes the program's mark as PNG files of the hicolor icon theme, each size painted directly
// (none scaled from another): {dir}/{size}x{size}/apps/pellwyn.png. Run at build time.
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

#include "ui/logo.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pellwyn-icons OUTPUT_DIR\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QString root = QString::fromLocal8Bit(argv[1]);
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    const QString folder = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
    if (!QDir().mkpath(folder) ||
        !pellwyn::ui::gem_pixmap(size).save(folder + QStringLiteral("/pellwyn.png"), "PNG")) {
      std::fprintf(stderr, "pellwyn-icons: cannot write %s\n", qPrintable(folder));
      return 1;
    }
  }
  return 0;
}
