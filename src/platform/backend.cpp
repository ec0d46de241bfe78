/*
 * Answers platform questions from IS_WIN and IS_MAC, with Qt's system and environment queries for
 * the rest, so they need no backend object. Only backend() builds one, through
 * make_system_backend(), and later calls return that same object. backend_name() inspects
 * whichever object the caller passes.
 */
#include "platform/backend.h"

#include <QString>
#include <QSysInfo>
#include <QtGlobal>

#include "platform/generic/generic_backend.h"
#include "platform/select.h"

namespace pellwyn::platform {

std::string name() {
  if (IS_WIN) return "windows";
  if (IS_MAC) return "mac";
  return QSysInfo::kernelType().toLower().toStdString();
}

std::string fold_arch(std::string_view machine) {
  const std::string folded = QString::fromUtf8(machine.data(), qsizetype(machine.size()))
                                 .trimmed()
                                 .toLower()
                                 .toStdString();
  // Trimming comes first, so a blank name also gives "unknown", while " AMD64 " becomes "amd64"
  // and then "x86_64".
  if (folded.empty()) return "unknown";
  if (folded == "arm64" || folded == "aarch64") return "arm64";
  if (folded == "x86_64" || folded == "amd64") return "x86_64";
  return folded;
}

std::string_view modifier_name() { return IS_MAC ? "Option" : "Alt"; }
std::string_view arena_app_name() { return IS_MAC ? "MTGA.app" : "MTGA.exe"; }
bool arena_is_bundle() { return IS_MAC; }
std::string_view default_update_name() {
  return IS_MAC ? "Pellwyn-Update.zip" : "Pellwyn-Setup.exe";
}

bool needs_offscreen_platform() {
  if (IS_WIN || IS_MAC) return false;
  // A variable set to an empty string counts as unset; one non-empty value among the three is
  // enough to return false.
  return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
         qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

std::optional<std::string> launch_note() {
  if (!IS_MAC) return std::nullopt;
  if (started_by_launcher())
    return "by launchd (open / Finder / Dock) -- the capture line is Pellwyn's own";
  return "directly from a terminal -- the capture line below is that terminal's permission, not "
         "Pellwyn's. For Pellwyn's own, run: open -n -a /Applications/Pellwyn.app --args "
         "--diagnose";
}

std::string backend_name(Backend& backend) {
  // The object's type is tested before the system, so a GenericBackend passed in on Windows still
  // reports "generic".
  if (dynamic_cast<GenericBackend*>(&backend)) return "generic";
  if (IS_WIN) return "windows";
  if (IS_MAC) return "macos";
  return name();
}

std::string arch() { return fold_arch(QSysInfo::currentCpuArchitecture().toStdString()); }

Backend& backend() {
  // A function-local static: built once, thread-safe, and never before someone asks, so an OS
  // backend's bindings load only when the program actually needs them.
  static const std::unique_ptr<Backend> chosen = make_system_backend();
  // Dereferenced without a test, so make_system_backend() must return an object, not null.
  return *chosen;
}

}  // namespace pellwyn::platform
