/*
 * Swaps the running app bundle for the one in a downloaded archive and starts the relaunch.
 * replace_bundle() unpacks into a temporary folder, renames the current bundle aside, moves the
 * new one into its place and only then deletes the old one. File operations go through
 * UpdateCalls; FileUpdateCalls supplies the filesystem half, and replace_bundle() turns the
 * filesystem errors it catches into UpdateError texts.
 */
#include "platform/macos/bundle_update.h"

#include <stdlib.h>

#include <system_error>

#include "platform/macos/game_install.h"

namespace pellwyn::platform::macos {

namespace fs = std::filesystem;

namespace {

bool refused(const std::error_code& ec) {
  return ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted ||
         ec == std::errc::read_only_file_system;
}

// Removes the temporary folder however the update ends.
class TempFolder {
 public:
  TempFolder(UpdateCalls& calls, fs::path path) : calls_(calls), path_(std::move(path)) {}
  ~TempFolder() { calls_.remove_all(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  UpdateCalls& calls_;
  fs::path path_;
};

}  // namespace

void replace_bundle(UpdateCalls& calls, const fs::path& archive) {
  const auto current = bundle_of(calls.executable());
  if (!current)
    throw UpdateError("Pellwyn is not running from an app bundle, so it cannot update itself.");

  // Declared outside the try so that the folder outlives it: the new bundle stays inside until the
  // move below.
  std::optional<TempFolder> temp;
  try {
    temp.emplace(calls, calls.make_temp_dir(UPDATE_TEMP_PREFIX));
  } catch (const fs::filesystem_error& e) {
    throw UpdateError(e.what());
  }
  calls.unpack(archive, temp->path());
  const fs::path fresh = calls.find_folder(temp->path(), "Pellwyn.app");
  if (fresh.empty()) throw UpdateError("The downloaded update did not contain Pellwyn.app.");

  const fs::path folder = current->parent_path();
  // A sibling name keeps the rename within one folder, and the process id tells it apart: pid 412
  // gives Pellwyn-old-412.app.
  const fs::path old = folder / ("Pellwyn-old-" + std::to_string(calls.pid()) + ".app");
  try {
    calls.rename(*current, old);
  } catch (const fs::filesystem_error& e) {
    if (refused(e.code()))
      throw UpdatePermissionError("macOS would not let Pellwyn replace itself in " +
                                  folder.string() +
                                  ". Drag the new Pellwyn.app from the download into "
                                  "Applications instead.");
    throw UpdateError(e.what());
  }
  try {
    calls.move(fresh, *current);
  } catch (const fs::filesystem_error& e) {
    // A copy that stopped half-way leaves part of a bundle where the old one belongs.
    calls.remove_all(*current);
    try {
      calls.rename(old, *current);
    } catch (const fs::filesystem_error&) {
      // Nothing more can be done; the message below still says what failed.
    }
    throw UpdateError(e.what());
  }
  calls.remove_all(old);
  calls.start_detached(relaunch_command(*current));
}

fs::path FileUpdateCalls::make_temp_dir(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp creates the folder and writes its final name over the X's in this buffer, so pattern
  // is then the path to return.
  if (!mkdtemp(pattern.data()))
    throw fs::filesystem_error("could not create a temporary folder", fs::temp_directory_path(),
                               std::error_code(errno, std::generic_category()));
  return pattern;
}

void FileUpdateCalls::rename(const fs::path& from, const fs::path& to) { fs::rename(from, to); }

void FileUpdateCalls::move(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return;
  // A rename cannot cross volumes and reports that as cross_device_link; only then is copying
  // tried.
  if (ec != std::errc::cross_device_link) throw fs::filesystem_error("move", from, to, ec);
  // Without copy_symlinks the links inside a bundle would be followed and arrive as duplicates of
  // their targets. A failure here throws filesystem_error, which replace_bundle() answers by
  // restoring the old bundle.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // The copy is complete by now, so a source that cannot be removed is not reported as a failure.
  fs::remove_all(from, ec);
}

void FileUpdateCalls::remove_all(const fs::path& path) noexcept {
  std::error_code ec;
  fs::remove_all(path, ec);
}

fs::path FileUpdateCalls::find_folder(const fs::path& root, const std::string& name) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // is_directory() follows links, so the symlink test is what keeps a link to a folder from
    // matching.
    if (it->is_directory(ec) && !it->is_symlink(ec) && it->path().filename() == name)
      return it->path();
  }
  return {};
}

}  // namespace pellwyn::platform::macos
