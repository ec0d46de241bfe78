/*
 * Builds an ordered list of folders where the game may be installed and filters it down to those
 * that exist. The fixed folders come first, then what the registry records, then two folders on
 * each of three other drives. Building the list touches the registry but not the folders;
 * present_install_candidates does the disk checks, with the thread's error mode changed around
 * them. Order carries the preference, and a folder named by two sources appears twice.
 */
#include "platform/windows/install_locations.h"

#include <windows.h>

#include <string>

namespace pellwyn::windows {

namespace {

const wchar_t* const FIXED_DIRS[] = {
    L"C:\\Program Files\\Wizards of the Coast\\MTGA",
    L"C:\\Program Files (x86)\\Wizards of the Coast\\MTGA",
    L"C:\\Program Files (x86)\\Steam\\steamapps\\common\\MTGA",
    L"C:\\Program Files\\Epic Games\\MagicTheGathering",
};

const wchar_t* const REGISTRY_KEYS[] = {
    L"SOFTWARE\\Wizards of the Coast\\MTGA",
    L"SOFTWARE\\WOW6432Node\\Wizards of the Coast\\MTGA",
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    L"{2C0A2FBE-DE5C-4E5A-8B76-9B1F60A1B7D4}",
};

// For " D:\MTGA \n" the first kept index is 1 and the last is 7, so 7 - 1 + 1 = 7 characters
// remain. Text of nothing but white space gives an empty string, which the registry walk skips.
std::wstring trimmed(std::wstring text) {
  const wchar_t* space = L" \t\r\n\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::wstring::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The key's InstallLocation string; empty when absent, not text, or blank.
std::wstring install_location(HKEY hive, const wchar_t* key) {
  DWORD bytes = 0;
  // Either string type is accepted, and RRF_NOEXPAND leaves a variable such as %ProgramFiles% as
  // written.
  const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  if (RegGetValueW(hive, key, L"InstallLocation", flags, nullptr, nullptr, &bytes) !=
          ERROR_SUCCESS ||
      bytes < sizeof(wchar_t))
    return {};
  // The first call reported the size in bytes, terminator included: C:\A needs 5 characters, 10
  // bytes.
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (RegGetValueW(hive, key, L"InstallLocation", flags, nullptr, value.data(), &bytes) !=
      ERROR_SUCCESS)
    return {};
  // Cuts at the first zero character; otherwise the terminator would stay in the string and become
  // part of the path.
  value.resize(wcsnlen(value.c_str(), value.size()));
  return trimmed(value);
}

// Makes the thread's file checks fail instead of asking the user about an empty removable drive
// or a lost network drive, for as long as it lives.
class QuietCriticalErrors {
 public:
  QuietCriticalErrors() {
    // Keeps the thread's former mode so that the destructor can put it back, whatever it was.
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous_);
  }
  ~QuietCriticalErrors() { SetThreadErrorMode(previous_, nullptr); }
  QuietCriticalErrors(const QuietCriticalErrors&) = delete;
  QuietCriticalErrors& operator=(const QuietCriticalErrors&) = delete;

 private:
  DWORD previous_ = 0;
};

// A plain file at the path does not count, and neither does a path whose attributes cannot be
// read.
bool is_folder(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

std::vector<std::filesystem::path> registry_install_locations() {
  std::vector<std::filesystem::path> found;
  for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    for (const wchar_t* key : REGISTRY_KEYS)
      if (std::wstring location = install_location(hive, key); !location.empty())
        found.emplace_back(location);
  return found;
}

std::vector<std::filesystem::path> arena_install_candidates() {
  std::vector<std::filesystem::path> candidates(std::begin(FIXED_DIRS), std::end(FIXED_DIRS));
  for (auto& location : registry_install_locations()) candidates.push_back(std::move(location));
  for (const wchar_t* drive : {L"D:", L"E:", L"F:"}) {
    candidates.emplace_back(std::wstring(drive) + L"\\Program Files\\Wizards of the Coast\\MTGA");
    candidates.emplace_back(std::wstring(drive) + L"\\SteamLibrary\\steamapps\\common\\MTGA");
  }
  return candidates;
}

std::vector<std::filesystem::path> present_install_candidates() {
  // Must be in place before the first is_folder call; it lasts until the function returns, by an
  // exception too.
  const QuietCriticalErrors quiet;
  std::vector<std::filesystem::path> present;
  for (auto& candidate : arena_install_candidates())
    if (is_folder(candidate)) present.push_back(std::move(candidate));
  return present;
}

}  // namespace pellwyn::windows
