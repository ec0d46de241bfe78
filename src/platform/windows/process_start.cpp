#include "platform/windows/process_start.h"

#include <shellapi.h>

namespace pellwyn::windows {

namespace {

// A function of a system library that older Windows may lack; null then.
template <typename Fn>
Fn system_function(const wchar_t* library, const char* name) {
  HMODULE module = GetModuleHandleW(library);
  if (!module) module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

}  // namespace

bool launch_app(const std::filesystem::path& exe) {
  std::wstring command = L"\"" + exe.wstring() + L"\"";
  const std::wstring folder = exe.parent_path().wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

ShellExecuteFn real_shell_execute() {
  return [](const wchar_t* verb, const wchar_t* file, const wchar_t* folder) {
    return reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, verb, file, nullptr, folder, SW_SHOWNORMAL));
  };
}

std::optional<InstallerRefusal> launch_installer(const std::filesystem::path& installer,
                                                 const std::string& host,
                                                 const ShellExecuteFn& shell_execute) {
  // Ordinary process creation cannot start a program that asks for administrator rights (it
  // fails without showing a prompt); the "runas" verb shows the prompt.
  const std::wstring folder = installer.parent_path().wstring();
  const INT_PTR result = shell_execute(L"runas", installer.c_str(), folder.c_str());
  // A declined prompt comes back as access denied (5); the cancelled code (1223) is the same
  // answer and is looked at before the success range, where its value lies.
  if (result == ERROR_CANCELLED || result == ERROR_ACCESS_DENIED)
    return InstallerRefusal{true,
                            "Windows needs permission to install the update. Choose Yes on "
                            "the Windows prompt, or run the installer from " +
                                host + "/download."};
  if (result > 32) return std::nullopt;
  return InstallerRefusal{false, "Could not start the installer (ShellExecute returned " +
                                     std::to_string(result) + ")."};
}

void set_dpi_aware() {
  using PerMonitor = HRESULT(WINAPI*)(int);
  if (const auto per_monitor = system_function<PerMonitor>(L"shcore.dll", "SetProcessDpiAwareness"))
    if (SUCCEEDED(per_monitor(2))) return;
  using System = BOOL(WINAPI*)();
  if (const auto system = system_function<System>(L"user32.dll", "SetProcessDPIAware")) system();
}

void claim_app_identity() {
  using SetId = HRESULT(WINAPI*)(PCWSTR);
  if (const auto set_id =
          system_function<SetId>(L"shell32.dll", "SetCurrentProcessExplicitAppUserModelID"))
    set_id(L"Pellwyn.Overlay");
}

}  // namespace pellwyn::windows
