#pragma once
// Where the game may be installed, and how it and the program itself are started. No system
// calls here: the adapter runs the commands these name.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellwyn::platform::macos {

// The Spotlight query that finds the game wherever it was put.
inline constexpr std::string_view MDFIND_QUERY = "kMDItemCFBundleIdentifier == 'com.wizards.mtga'";
inline constexpr int MDFIND_TIMEOUT_SECONDS = 5;

// The usual places first, then every non-empty line the Spotlight query printed (nullopt when
// the query failed or timed out: it then adds nothing).
std::vector<std::filesystem::path> arena_app_candidates(
    const std::filesystem::path& home, const std::optional<std::string>& mdfind_output);

// The command that starts the game: open -a <bundle>.
std::vector<std::string> launch_command(const std::filesystem::path& bundle);

// The command, started in a session of its own, that opens the new bundle once this process
// has quit: it waits a second, then runs open -n <bundle>.
std::vector<std::string> relaunch_command(const std::filesystem::path& bundle);

// The application bundle the executable runs from: the first ancestor folder whose name ends in
// ".app" and which holds Contents/MacOS. nullopt outside a bundle (a build tree).
std::optional<std::filesystem::path> bundle_of(const std::filesystem::path& executable);

}  // namespace pellwyn::platform::macos
