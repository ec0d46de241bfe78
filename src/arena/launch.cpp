#include "arena/launch.h"

#include <QtGlobal>
#include <system_error>

namespace pellwyn::arena {

namespace fs = std::filesystem;

const std::string_view EXE_NAME = platform::arena_app_name();

namespace {

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_dir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Where one install candidate keeps the game, if it does. A candidate the system cannot
// examine (no permission, a missing drive) simply holds nothing.
std::optional<fs::path> probe(const fs::path& candidate) {
  if (platform::arena_is_bundle()) {
    if (candidate.extension() == ".app" && is_dir(candidate)) return candidate;
    return std::nullopt;
  }
  if (fs::path direct = candidate / EXE_NAME; is_file(direct)) return direct;
  if (is_dir(candidate)) {
    if (fs::path nested = candidate / "MTGA" / EXE_NAME; is_file(nested)) return nested;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> env_override() {
  // Through Qt so that the path keeps its non-ASCII characters on every system.
  const QString text = qEnvironmentVariable(ARENA_EXE_ENV.data()).trimmed();
  if (text.isEmpty()) return std::nullopt;
  const fs::path path = text.toStdU16String();
  std::error_code ec;
  if (!fs::exists(path, ec) || ec) return std::nullopt;
  return path;
}

std::optional<fs::path> find_arena_exe(platform::Backend& backend) {
  if (auto path = env_override()) return path;
  for (const fs::path& candidate : backend.arena_app_candidates()) {
    if (auto found = probe(candidate)) return found;
  }
  return std::nullopt;
}

bool launch_arena(platform::Backend& backend) {
  const auto exe = find_arena_exe(backend);
  return exe && backend.launch_app(*exe);
}

bool is_arena_installed(platform::Backend& backend) { return find_arena_exe(backend).has_value(); }

std::string arena_install_dir(platform::Backend& backend) {
  const auto exe = find_arena_exe(backend);
  if (!exe) return {};
  const std::u8string dir = exe->parent_path().u8string();
  return {dir.begin(), dir.end()};
}

}  // namespace pellwyn::arena
