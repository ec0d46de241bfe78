#pragma once
// The authenticity check of a downloaded update, one implementation per system:
// Authenticode on Windows, the code signature of the bundle in the archive on macOS, and a
// refusal everywhere else (there is no installer to hand it to).
#include <filesystem>

namespace pellwyn {

// Throws std::runtime_error with a user-facing reason when `file` is not an update signed by
// this product's publisher (a build setting). Returns normally when it is.
void verify_update_signature(const std::filesystem::path& file);

}  // namespace pellwyn
