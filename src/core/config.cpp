/*
 * Works out the program's paths and service address from the platform and the environment, and
 * loads and saves the user's settings. Paths are computed afresh on each call; the one state that
 * changes here is the warning sink. Loading and saving both pass through set_aside_if_damaged,
 * which reads config.json and moves an unusable one away before anything can be written in its
 * place. Loading then fills the gaps with defaults and settles the service address, while saving
 * goes on to an atomic write.
 */
#include "core/config.h"

#include <build_info.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "core/files.h"
#include "core/native.h"
#include "core/wine_prefixes.h"

namespace pellwyn::config {

const std::string APP_VERSION = build::APP_VERSION;
const std::string BUILD_COMMIT = build::BUILD_COMMIT;
const std::string PRODUCTION_API = build::PRODUCTION_API;
// Must stay below APP_VERSION and PRODUCTION_API: strings in one source file are initialized in
// order of definition, and this one reads both.
const std::string USER_AGENT =
    "Pellwyn/" + APP_VERSION + " (MTG Arena overlay; +" + PRODUCTION_API + ")";

namespace {

using native::env;
using native::path_text;
using native::utf8_path;

// Windows paths are built as UTF-8 text so that a Windows layout computed elsewhere keeps its
// backslashes.
fs::path win_join(const std::string& root, std::initializer_list<std::string_view> parts) {
  std::string out = root;
  for (auto p : parts) {
    // A separator goes in only where the text so far lacks one, so "C:\" and "AppData" give
    // "C:\AppData", and an empty root gets no leading backslash.
    if (!out.empty() && out.back() != '\\' && out.back() != '/') out += '\\';
    out += p;
  }
  return utf8_path(out);
}

// Decodes the text sequence by sequence, since correct lead and continuation bytes alone do not
// make valid UTF-8. Empty text passes.
bool is_valid_utf8(const std::string& s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The top bits of the first byte give the sequence length; 0 marks a byte that cannot start
    // one, such as a stray continuation byte.
    int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses values written in more bytes than they need, surrogates and anything past U+10FFFF.
    // For example, C1 BF decodes to 0x7F, which fits in one byte, so it fails the two-byte minimum
    // of 0x80.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

// Atomic because the sink may be installed or removed while another thread is warning.
std::atomic<WarningSink> warning_sink{nullptr};

void warn(const std::string& message) {
  // One load serves both the test and the call, so a sink cleared in between cannot lead to a call
  // through null.
  if (WarningSink sink = warning_sink.load()) return sink(message);
  std::fprintf(stderr, "%s\n", message.c_str());
}

enum class ReadOutcome { Parsed, Missing, Damaged };

// The file's JSON in `out`, or why there is none: Missing when nothing is there, Damaged (with
// `reason`) for a file that exists and cannot be used.
ReadOutcome read_json_file(const fs::path& path, Json& out, std::string& reason) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // Only a file known to be absent counts as Missing. Other status errors fall through to the
  // open, whose failure reports Damaged, so a file that is merely inaccessible is not taken for a
  // first run.
  if (status.type() == fs::file_type::not_found) return ReadOutcome::Missing;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    reason = "it cannot be opened";
    return ReadOutcome::Damaged;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) {
    reason = "it cannot be read";
    return ReadOutcome::Damaged;
  }
  const std::string text = buf.str();
  if (!is_valid_utf8(text)) {
    reason = "it is not UTF-8 text";
    return ReadOutcome::Damaged;
  }
  std::optional<Json> parsed = parse_json(text);
  if (!parsed) {
    reason = text.empty() ? "it is empty" : "it is not valid JSON";
    return ReadOutcome::Damaged;
  }
  out = std::move(*parsed);
  return ReadOutcome::Parsed;
}

// Moves an unusable config.json out of the way of the next save, keeping it for the user.
// True when no damaged file is left in the way (none was there, or it has been moved).
bool set_aside_if_damaged(Json* loaded) {
  // `loaded` receives the settings only when the file holds a JSON object, and may be null when
  // the caller just needs the way cleared, as save_config does.
  Json parsed;
  std::string reason;
  const ReadOutcome outcome = read_json_file(config_path(), parsed, reason);
  if (outcome == ReadOutcome::Missing) return true;
  if (outcome == ReadOutcome::Parsed) {
    if (parsed.is_object()) {
      if (loaded) *loaded = std::move(parsed);
      return true;
    }
    // Valid JSON such as an array or a number joins the damaged path here, because settings are
    // looked up by key.
    reason = "it does not hold a JSON object";
  }
  const fs::path kept = damaged_config_path();
  try {
    native::replace_synced(config_path(), kept);
  } catch (const std::exception& e) {
    warn("config.json cannot be used (" + reason + ") and could not be set aside (" + e.what() +
         "); it is left as it is and settings are not saved");
    // Tells save_config not to write, so the user's damaged file stays where it is.
    return false;
  }
  warn("config.json cannot be used (" + reason + "); it was kept as " + path_text(kept) +
       " and the default settings are used");
  return true;
}

// config.json keys with their defaults, in the order a first save writes them.
Json config_defaults() {
  Json d = Json::object();
  d["log_path"] = path_text(default_log_path());
  d["panel_dx"] = nullptr;
  d["panel_dy"] = nullptr;
  d["panel_opacity"] = 1.0;
  d["click_through"] = false;
  d["telemetry_enabled"] = true;
  d["vision_enabled"] = true;
  d["key_settings"] = "S";
  d["key_draft_data"] = "D";
  d["key_screenshot"] = "P";
  d["memory_limit_gb"] = 8;
  d["set_override"] = "";
  d["format_override"] = "";
  d["api_base_url"] = api_base_url();
  return d;
}

}  // namespace

std::string current_platform() { return build::PLATFORM_ID; }

fs::path home_dir() {
  for (const char* name : native::home_variables())
    if (std::string h = env(name); !h.empty()) return utf8_path(h);
  return fs::current_path();
}

fs::path data_dir(std::string_view platform, const fs::path& home) {
  if (platform == "win32") {
    std::string local = env("LOCALAPPDATA");
    // An empty LOCALAPPDATA counts as unset, and the usual location under the home directory is
    // built instead.
    if (!local.empty()) return win_join(local, {APP_NAME});
    return win_join(path_text(home), {"AppData", "Local", APP_NAME});
  }
  if (platform == "darwin") return home / "Library" / "Application Support" / std::string(APP_NAME);
  std::string xdg = env("XDG_DATA_HOME");
  if (!xdg.empty()) return utf8_path(xdg) / std::string(APP_NAME);
  return home / ".local" / "share" / std::string(APP_NAME);
}

fs::path data_dir() { return data_dir(current_platform(), home_dir()); }

fs::path default_log_path(std::string_view platform, const fs::path& home) {
  if (platform == "win32") {
    std::string profile = env("USERPROFILE");
    if (profile.empty()) profile = path_text(home);
    return win_join(profile, {"AppData", "LocalLow", "Wizards Of The Coast", "MTGA", "Player.log"});
  }
  if (platform == "darwin")
    return home / "Library" / "Logs" / "Wizards Of The Coast" / "MTGA" / "Player.log";
  // Elsewhere the game runs under Proton, Lutris or Wine, each keeping the log inside its prefix.
  std::string login = env("USER");
  if (login.empty()) login = env("LOGNAME");
  if (fs::path wine = find_wine_player_log(home, env("WINEPREFIX"), login); !wine.empty())
    return wine;
  // With no log found in a prefix, the result is still a full path, though nothing may exist there
  // yet.
  return home / ".config" / "unity3d" / "Wizards Of The Coast" / "MTGA" / "Player.log";
}

fs::path default_log_path() { return default_log_path(current_platform(), home_dir()); }

fs::path appdata() { return data_dir(); }
fs::path cache_dir() { return appdata() / "cache"; }
fs::path config_path() { return appdata() / "config.json"; }
fs::path calibration_path() { return appdata() / "calibrations.json"; }

bool is_packaged() { return build::IS_PACKAGED; }

std::string api_base_url() {
  if (is_packaged()) return PRODUCTION_API;
  std::string v = env("PELLWYN_API_BASE");
  const char* ws = " \t\r\n\f\v";
  auto b = v.find_first_not_of(ws);
  if (b == std::string::npos) return PRODUCTION_API;
  // The search above found a visible character, so the one from the end succeeds too. For "  ab "
  // the first is at 2 and the last at 3, giving a length of 2.
  return service_base(v.substr(b, v.find_last_not_of(ws) - b + 1));
}

std::string service_base(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  // Text made of slashes alone ends up empty and takes the production address, so callers get a
  // usable base.
  return base.empty() ? PRODUCTION_API : base;
}

void ensure_dirs() {
  native::create_private_directories(appdata());
  // Runs on every call, because the directory may already exist with wider permissions than a new
  // one would get.
  native::restrict_to_user(appdata());
  native::create_private_directories(cache_dir());
}

// Unlike load_config, this neither warns nor moves a damaged file; the caller cannot tell it from
// a missing one.
Json load_json(const fs::path& path, Json fallback) {
  Json parsed;
  std::string reason;
  return read_json_file(path, parsed, reason) == ReadOutcome::Parsed ? parsed : fallback;
}

void save_json(const fs::path& path, const Json& data) {
  ensure_dirs();
  // The whole text is built before the write starts, so a dump that throws, as on a string that is
  // not UTF-8, leaves the old file untouched.
  write_file_atomically(path, data.dump(2, ' ', /*ensure_ascii=*/true));
}

fs::path damaged_config_path() { return appdata() / "config.json.damaged"; }

void set_warning_sink(WarningSink sink) { warning_sink.store(sink); }

Json load_config() {
  try {
    ensure_dirs();
  } catch (const std::exception&) {
    // An unwritable data directory still leaves the defaults usable for this run.
  }
  Json cfg = Json::object();
  // The result can be ignored: when the file is missing or unusable, `cfg` stays an empty object
  // and the loop below supplies every default.
  set_aside_if_damaged(&cfg);
  const Json defaults = config_defaults();
  // Tests presence alone, so a saved null or a value of an unexpected type is kept. Keys without a
  // default survive too, and missing ones are added after the user's own.
  for (auto& [key, value] : defaults.items())
    if (!cfg.contains(key)) cfg[key] = value;
  if (is_packaged()) {
    // A packaged build overrides whatever address the file holds.
    cfg["api_base_url"] = PRODUCTION_API;
  } else if (api_base_url() != PRODUCTION_API) {
    // The development override wins over an address saved by an earlier run: otherwise the
    // first settings save would pin that address and the variable would stop working.
    cfg["api_base_url"] = api_base_url();
  }
  return cfg;
}

bool save_config(const Json& cfg) {
  // Checks the file on disk again, since it may have been damaged or edited after loading. A
  // missing file is no obstacle.
  if (!set_aside_if_damaged(nullptr)) return false;
  try {
    save_json(config_path(), cfg);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string production_host() { return host_of(PRODUCTION_API); }

std::string host_of(std::string_view url) {
  // Plain text work: this file is also built without Qt.
  std::string_view rest = url;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos)
    rest.remove_prefix(scheme + 3);
  // Cuts the path, query and fragment first, so an '@' or ':' inside them cannot be mistaken for
  // part of the authority.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // An IPv6 host keeps its brackets, as its own colons would otherwise look like a port:
  // "[::1]:8080" gives "[::1]". Without a closing bracket, npos + 1 wraps to 0 and the result is
  // empty.
  if (!rest.empty() && rest.front() == '[') return std::string(rest.substr(0, rest.find(']') + 1));
  return std::string(rest.substr(0, rest.find(':')));
}

}  // namespace pellwyn::config
