#pragma once
// Where the program keeps its files, where the game writes its log, the program-wide constants
// and the user's config.json. Plain functions, no Qt.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"

namespace pellwyn::config {

namespace fs = std::filesystem;

inline constexpr std::string_view APP_NAME = "Pellwyn";
extern const std::string APP_VERSION;
// The commit the program was built from, or empty when the build did not know it.
extern const std::string BUILD_COMMIT;
extern const std::string PRODUCTION_API;
// "Pellwyn/{version} (MTG Arena overlay; +{website})"
extern const std::string USER_AGENT;
inline constexpr int EMBARGO_DAYS = 12;
inline constexpr int RATINGS_TTL_HOURS = 24;
inline constexpr double STAMP_SCAN_HZ = 2.0;

// "win32", "darwin", or this system's own identifier ("linux" here).
std::string current_platform();
// The user's home directory: the first of native::home_variables() that is set, else the working
// directory.
fs::path home_dir();

// Pure functions of a platform identifier and a home directory; they read only LOCALAPPDATA,
// USERPROFILE and XDG_DATA_HOME, so any system's layout can be computed on any system. Outside
// Windows and macOS the log path is the first existing Player.log of the Wine prefixes
// (core/wine_prefixes.h; $WINEPREFIX and the login name $USER are read too), else the path a
// native build of the game would use.
fs::path data_dir(std::string_view platform, const fs::path& home);
fs::path data_dir();
fs::path default_log_path(std::string_view platform, const fs::path& home);
fs::path default_log_path();

// Paths derived from the running system and environment.
fs::path appdata();           // the data directory
fs::path cache_dir();         // appdata()/"cache"
fs::path config_path();       // appdata()/"config.json"
fs::path calibration_path();  // appdata()/"calibrations.json"

bool is_packaged();
// PRODUCTION_API in a packaged build; otherwise PELLWYN_API_BASE trimmed of white space and
// trailing slashes, or PRODUCTION_API when that leaves nothing.
std::string api_base_url();
// A service address without its trailing slashes, or PRODUCTION_API when that leaves nothing.
std::string service_base(std::string base);
// The production service's host ("api.pellwyn.example"), as messages name the website.
std::string production_host();
// The host of an address ("https://user@host:8080/path" gives "host"); empty when it has none.
std::string host_of(std::string_view url);

// Creates the data and cache directories with their parents, private to the user (0700 on
// POSIX; a data directory an earlier release left open to everyone is narrowed). Throws on
// failure.
void ensure_dirs();

// The parsed file, or `fallback` when it is missing, unreadable, not UTF-8 or not JSON.
Json load_json(const fs::path& path, Json fallback);
// ensure_dirs(), then writes `data` pretty-printed (two spaces, \u escapes for non-ASCII)
// through write_file_atomically (core/files.h): private to the user, on the disk before it
// replaces the old file. Throws std::runtime_error on failure.
void save_json(const fs::path& path, const Json& data);

// Where a config.json that could not be used is kept: appdata()/"config.json.damaged". The
// newest damaged file replaces an older one.
fs::path damaged_config_path();

// config.json with every default filled in (see config.cpp for the keys). A file that exists
// but cannot be used (unreadable, not UTF-8, not JSON, not an object) is moved to
// damaged_config_path() with a warning before the defaults are returned, so that no later save
// writes over the user's settings.
Json load_config();
// save_json(config_path(), cfg); false when the file could not be written. A config.json that
// has become unusable since it was loaded is set aside first; when that fails nothing is
// written.
bool save_config(const Json& cfg);

// Where this layer's warnings go (a damaged config.json set aside); the program's log installs
// itself here (core/logging.h). Unset, they go to standard error. Any thread.
using WarningSink = void (*)(std::string_view message);
void set_warning_sink(WarningSink sink);

}  // namespace pellwyn::config
