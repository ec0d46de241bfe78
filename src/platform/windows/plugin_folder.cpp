// Linked into each Windows program directly (not through a library, which could drop it).
//
// The runnable folder keeps Qt's plugins beside the program, where Qt looks for them only once a
// QCoreApplication exists; its own idea of where plugins live names the machine Qt was built
// on. The program decodes JPEG before it has an application object (the command-line modes,
// pellwyn-tool), so the folder is given to Qt as the program loads.
#include <windows.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <string>

namespace {

QString program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return QFileInfo(QString::fromWCharArray(path.data(), n)).absolutePath();
    path.resize(path.size() * 2);
  }
}

const bool plugin_folder_added = [] {
  const QString folder = program_folder();
  if (!folder.isEmpty()) QCoreApplication::addLibraryPath(folder);
  return true;
}();

}  // namespace
