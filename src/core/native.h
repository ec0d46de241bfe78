#pragma once
// Text and files as the operating system hands them over, where Windows differs from the rest:
// Windows keeps environment variables and file names in UTF-16, and its narrow calls pass them
// through the ANSI code page, which loses every character outside it (a profile folder named in
// Cyrillic becomes "C:\Users\?????"). The program holds text as UTF-8 and reaches the system
// through these few calls. No Qt: the paths and the log tail use them.
//
// Implemented by core/native_posix.cpp, and on Windows by platform/windows/native_windows.cpp.
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pellwyn::native {

// The variable's value as UTF-8; empty when it is not set.
std::string env(const char* name);

// The environment variables that name the user's home folder, the one to trust first leading.
// Windows has no HOME of its own, and one set by a Unix-like shell must not win over the
// profile: USERPROFILE, then HOME. Elsewhere HOME, then USERPROFILE.
std::array<const char*, 2> home_variables();

// A path from UTF-8 text (a configured path, an environment variable's value). Text that is not
// UTF-8 gives an empty path on Windows and is taken byte for byte elsewhere.
inline std::filesystem::path utf8_path(std::string_view text) {
  try {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
  } catch (const std::exception&) {
    return {};
  }
}

// A path as UTF-8 text, for messages and stored settings. Never throws (a path.string() does on
// Windows for a name outside the ANSI code page).
inline std::string path_text(const std::filesystem::path& path) {
  try {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
  } catch (const std::exception&) {
    return "?";
  }
}

// Why a file could not be looked at or opened.
struct FileError {
  bool missing = false;  // the file or a folder on its way does not exist
  std::string reason;    // the system's own words
};

// A file's size and identity, taken from one status call so that a file replaced in between
// cannot pair the old file's size with the new file's identity. The identity is the inode
// number, or on Windows the file index; it changes when the file is replaced by another one.
struct FileStatus {
  std::uint64_t size = 0;
  std::uint64_t identity = 0;
};
std::optional<FileStatus> file_status(const std::filesystem::path& path, FileError* error);

// Opens a file for reading bytes while other programs keep it open, write to it, rename it or
// delete it (the game holds its log open the whole time it runs). nullptr on failure.
std::unique_ptr<std::istream> open_shared(const std::filesystem::path& path, FileError* error);

// The program's own files hold the player's e-mail and draft history, so on POSIX systems every
// file and folder it creates is its user's alone (0600 and 0700); on Windows the profile's
// folders already keep them private, and new files inherit that.
//
// Creates `dir` and whatever parents are missing, each new one private. Folders that exist
// are left as they are. Throws std::filesystem::filesystem_error.
void create_private_directories(const std::filesystem::path& dir);
// Narrows an existing folder to its user (earlier releases made the data folder readable by
// everyone). False when that failed; nothing to do on Windows.
bool restrict_to_user(const std::filesystem::path& dir);
// Creates `path`, which must not exist yet, private to the user, writes `bytes` and has the
// system put them on the disk before it returns. Throws std::system_error.
void write_new_file_synced(const std::filesystem::path& path, std::string_view bytes);
// Renames `from` over `to` (replacing it) and has the system record the rename on the disk.
// Throws std::system_error.
void replace_synced(const std::filesystem::path& from, const std::filesystem::path& to);
// Opens `path` for appending bytes, creating it private to the user. nullptr on failure.
std::FILE* open_for_append(const std::filesystem::path& path);

}  // namespace pellwyn::native
