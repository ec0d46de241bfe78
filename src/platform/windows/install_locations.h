#pragma once
// Where the game may be installed on Windows, most likely first: the usual folders, the folders
// the installers record in the registry, then the same folders on other drives. Plain Win32.
#include <filesystem>
#include <vector>

namespace pellwyn::windows {

// The registry's InstallLocation values (HKLM, then HKCU), each key in turn; blank or missing
// values are skipped, white space around a value is dropped.
std::vector<std::filesystem::path> registry_install_locations();

// Fixed folders, then the registry's, then the D:, E: and F: folders.
std::vector<std::filesystem::path> arena_install_candidates();

// The candidates that exist as folders, in the same order. Each check may take seconds (a lost
// network drive) but never shows the system's "There is no disk in the drive" box: the calling
// thread's error mode is set to fail such checks quietly, and restored on return.
std::vector<std::filesystem::path> present_install_candidates();

}  // namespace pellwyn::windows
