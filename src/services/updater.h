#pragma once
// Self-update: the version check against the service, the streamed download of the offered
// build into the temporary directory, and the verified hand-over to the platform's installer.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "net/http_client.h"

namespace pellwyn {

// The user stopped the download.
class UpdateCancelled : public std::runtime_error {
 public:
  UpdateCancelled() : std::runtime_error("Update download cancelled") {}
};

inline constexpr std::size_t DOWNLOAD_CHUNK_BYTES = 262144;
// No installer comes near this; a server that sends without end is cut off here.
inline constexpr std::size_t MAX_UPDATE_BYTES = std::size_t{1} << 30;

// The first four runs of decimal digits ({0} when there are none).
std::vector<std::uint64_t> version_parts(std::string_view version);
// Element-wise comparison; when one is a prefix of the other the longer is newer.
bool is_newer(std::string_view remote, std::string_view local);
bool is_newer(std::string_view remote);  // against config::APP_VERSION

// {"platform", platform::name()}, {"arch", platform::arch()}.
std::vector<std::pair<std::string, std::string>> version_query();

// GET {base}/api/app/version. The payload ("version", "url", "notes", "mandatory") when it offers
// a build newer than APP_VERSION, else nullopt. Redirects are followed only to https, unless
// `allow_plain_http` says otherwise (unset: only in a development run). Throws on transport
// failure (a refused redirect included), a status of 400 or more, an answer that is not a JSON
// object, and an offer whose "url" is not an http(s) URL. Worker thread.
// `cancel` ends the request early with net::CancelledError.
std::optional<Json> check_for_update(std::string_view base_url, double timeout_s = 10,
                                     std::optional<bool> allow_plain_http = std::nullopt,
                                     const net::CancelFlag& cancel = {});

// The last segment of the URL's path, as it stands (never percent-decoded), when it holds a "."
// and is safe as a single file name on every system; otherwise "Pellwyn-Update.zip" on macOS and
// "Pellwyn-Setup.exe" elsewhere.
std::string download_name(std::string_view url);

// (bytes so far, total); total 0 when the server does not say. Called on the download thread.
using DownloadProgress = std::function<void(std::uint64_t got, std::uint64_t total)>;
// Consulted before each chunk is written; true stops with UpdateCancelled. Reads an atomic flag.
using DownloadStop = std::function<bool()>;

struct DownloadOptions {
  double timeout_s = 60;
  std::filesystem::path directory;  // empty: the system's temporary directory
  // Whether an http (not https) address is taken; unset: only in a development run.
  std::optional<bool> allow_plain_http;
  // Raised: the download ends at once, even while no byte arrives, as for a stop.
  net::CancelFlag cancel;
};

// Streams the URL in one request into a new folder of its own under `directory` (created for
// this download, owner-only), as download_name(url), in chunks of at most 256 KiB. Redirects are
// followed only to https. Throws UpdateCancelled on a stop, std::runtime_error "Download ended
// early: {got} of {total} bytes" when fewer bytes arrive than announced, and the HTTP client's
// or the file system's errors otherwise; in every such case the folder and whatever was written
// are removed. Returns the file's path. Worker thread.
std::filesystem::path download_installer(std::string_view url, DownloadProgress progress = {},
                                         DownloadStop stop = {}, DownloadOptions options = {});

// Verifies the file's signature (publisher included); a file that fails is deleted (with the
// download's own folder) and the failure thrown. Then hands it to the platform backend's
// installer, whose errors propagate after the file (and its folder) are deleted too.
// UI thread.
void launch_installer(const std::filesystem::path& path);

}  // namespace pellwyn
