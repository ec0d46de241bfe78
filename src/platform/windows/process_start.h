#pragma once
// Starting programs: the game, detached from us, and a downloaded installer with elevation.
// Also the two process-wide declarations made at start (DPI awareness, the shell identity).
// Plain Win32, no Qt.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pellwyn::windows {

// Starts the file as a new process in its own folder, detached, inheriting no handles.
bool launch_app(const std::filesystem::path& exe);

// ShellExecuteW's way of starting a file: (verb, file, folder) -> its result code. Replaceable
// so that the refusals can be shown without a person answering an elevation prompt.
using ShellExecuteFn =
    std::function<INT_PTR(const wchar_t* verb, const wchar_t* file, const wchar_t* folder)>;
ShellExecuteFn real_shell_execute();

// Why the installer did not start.
struct InstallerRefusal {
  bool permission = false;  // the user declined elevation, or access was denied
  std::string message;      // for the user
};
// Starts the installer through the elevation prompt ("runas"). Nothing when it was handed off.
// `host` is the service's website, named in the permission message.
std::optional<InstallerRefusal> launch_installer(const std::filesystem::path& installer,
                                                 const std::string& host,
                                                 const ShellExecuteFn& shell_execute);

// Per-monitor DPI awareness, or system awareness where that is all there is; nothing else.
void set_dpi_aware();
// Files the program's windows under its own name on the taskbar.
void claim_app_identity();

}  // namespace pellwyn::windows
