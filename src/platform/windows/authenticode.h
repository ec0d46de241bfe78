#pragma once
// Whether a file carries a valid Authenticode signature made by a given publisher. Plain Win32,
// no Qt.
#include <filesystem>
#include <optional>
#include <string>

namespace pellwyn::windows {

// Nothing when `file` is validly signed (chain and revocation checked by WinVerifyTrust) with a
// signing certificate whose simple display name is `publisher`; otherwise the reason, for the user.
std::optional<std::string> authenticode_refusal(const std::filesystem::path& file,
                                                const std::string& publisher);

}  // namespace pellwyn::windows
