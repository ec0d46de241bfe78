#pragma once
// UTF-8 <-> UTF-16 at the Win32 boundary, and the system's words for an error code. No Qt.
#include <windows.h>

#include <string>
#include <string_view>

namespace pellwyn::windows {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// "The system cannot find the file specified. (error 2)"
std::string error_text(DWORD code);

}  // namespace pellwyn::windows
