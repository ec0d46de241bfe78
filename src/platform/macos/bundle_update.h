#pragma once
// Updating by replacing the application bundle: macOS has no separate installer, the verified
// download is a zip holding the new Pellwyn.app. The old bundle is renamed aside first, so that
// a failed move can put it back under its own name. UI thread; the relaunch runs in a process of
// its own once this one has quit.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace pellwyn::platform::macos {

// A failure meant for the user's "Update failed" message.
class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The system refused for lack of permission.
class UpdatePermissionError : public UpdateError {
 public:
  using UpdateError::UpdateError;
};

// What the update does to files and processes. Failures throw: std::filesystem::filesystem_error
// from the file operations, UpdateError from the commands.
class UpdateCalls {
 public:
  virtual ~UpdateCalls() = default;
  virtual std::filesystem::path executable() = 0;  // resolved
  virtual std::int64_t pid() = 0;
  // A new folder in the temporary directory whose name begins with `prefix`.
  virtual std::filesystem::path make_temp_dir(const std::string& prefix) = 0;
  // ditto -x -k archive into.
  virtual void unpack(const std::filesystem::path& archive, const std::filesystem::path& into) = 0;
  virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // Renames where it can, else copies everything and removes the source (another volume).
  virtual void move(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual void remove_all(const std::filesystem::path& path) noexcept = 0;
  // The first folder named `name` anywhere under `root`; empty when there is none.
  virtual std::filesystem::path find_folder(const std::filesystem::path& root,
                                            const std::string& name) = 0;
  // Starts the command in a new session, detached from this process.
  virtual void start_detached(const std::vector<std::string>& argv) = 0;
};

inline constexpr const char* UPDATE_TEMP_PREFIX = "pellwyn-update-";

// Replaces the running bundle with the Pellwyn.app inside `archive` and starts the relaunch.
// Throws UpdateError (UpdatePermissionError) with the text to show; whatever fails, the running
// bundle is left under its own name.
void replace_bundle(UpdateCalls& calls, const std::filesystem::path& archive);

// UpdateCalls over std::filesystem; unpacking and starting processes are left to the system's
// own subclass.
class FileUpdateCalls : public UpdateCalls {
 public:
  std::filesystem::path make_temp_dir(const std::string& prefix) override;
  void rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void move(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void remove_all(const std::filesystem::path& path) noexcept override;
  std::filesystem::path find_folder(const std::filesystem::path& root,
                                    const std::string& name) override;
};

}  // namespace pellwyn::platform::macos
