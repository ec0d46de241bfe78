#pragma once
// The one way the program writes a file it keeps (settings, the stored sign-in, the telemetry
// queue, caches, reports). No Qt.
#include <filesystem>
#include <string_view>

namespace pellwyn {

// Replaces `path` with `bytes`: a private temporary file beside it (its folders created,
// private, when missing) is written and put on the disk, then renamed over the target, so a
// crash, a full disk or a power cut leaves either the old file or the whole new one, never an
// empty or torn one. Throws std::runtime_error naming the file and the reason; the temporary
// is gone either way.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace pellwyn
