#include "services/updater.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

#include "core/config.h"
#include "core/logging.h"
#include "core/native.h"
#include "net/fetch_bounded.h"
#include "net/http_client.h"
#include "platform/backend.h"

namespace pellwyn {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool is_web_url(std::string_view url) {
  std::string head = lower(url.substr(0, 8));
  return head.starts_with("http://") || head.starts_with("https://");
}

// A name that is one plain file name on every system the program ships for: printable ASCII
// without separators or characters Windows refuses, not "." or "..", no trailing dot or space,
// no device name.
bool is_portable_file_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (char c : name) {
    if (c < 0x20 || c > 0x7e) return false;
    if (std::strchr("/\\<>:\"|?*", c)) return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  std::string stem = lower(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static const char* const DEVICES[] = {"con", "prn", "aux", "nul"};
  for (const char* d : DEVICES)
    if (stem == d) return false;
  if (stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' &&
      stem[3] <= '9')
    return false;
  return true;
}

std::string version_text(const Json& payload) {
  auto it = payload.find("version");
  if (it == payload.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

constexpr std::string_view DOWNLOAD_FOLDER_PREFIX = "pellwyn-update-";

QString qt_path(const fs::path& path) { return QString::fromStdString(native::path_text(path)); }
fs::path std_path(const QString& path) { return native::utf8_path(path.toStdString()); }

// A folder of our own for one download: a fresh name nobody else could have prepared, readable
// by this user only, removed with its contents unless the download completes. Nothing another
// local user plants in the shared temporary folder can steer the file elsewhere.
class DownloadFolder {
 public:
  explicit DownloadFolder(const fs::path& parent)
      : dir_(qt_path(parent / (std::string(DOWNLOAD_FOLDER_PREFIX) + "XXXXXX"))) {
    if (!dir_.isValid())
      throw std::runtime_error("Could not create a folder for the update in " +
                               native::path_text(parent) + ": " + dir_.errorString().toStdString());
  }
  ~DownloadFolder() {
    if (dir_.autoRemove() && !dir_.remove())
      qCWarning(logging::services())
          << "Could not remove the unfinished update download" << dir_.path();
  }
  DownloadFolder(const DownloadFolder&) = delete;
  DownloadFolder& operator=(const DownloadFolder&) = delete;

  fs::path path() const { return std_path(dir_.path()); }
  void keep() { dir_.setAutoRemove(false); }

 private:
  QTemporaryDir dir_;
};

// Collects the body into 256 KiB chunks on their way to the file, so that the stop request is
// honoured between chunks and memory stays at one chunk. The file is created new: an existing
// one (or a link) of that name fails the download rather than being written through.
class ChunkWriter {
 public:
  ChunkWriter(const fs::path& path, std::uint64_t total, const DownloadProgress& progress,
              const DownloadStop& stop)
      : out_(qt_path(path)), total_(total), progress_(progress), stop_(stop) {
    buffer_.reserve(DOWNLOAD_CHUNK_BYTES);
    if (!out_.open(QIODevice::WriteOnly | QIODevice::NewOnly)) fail();
  }

  // False once the user has asked to stop.
  bool add(std::string_view data) {
    while (!data.empty()) {
      std::size_t n = std::min(data.size(), DOWNLOAD_CHUNK_BYTES - buffer_.size());
      buffer_.append(data.substr(0, n));
      data.remove_prefix(n);
      if (buffer_.size() == DOWNLOAD_CHUNK_BYTES && !write_chunk()) return false;
    }
    return true;
  }

  bool finish() {
    bool ok = buffer_.empty() || write_chunk();
    if (ok && !out_.flush()) fail();
    out_.close();
    return ok;
  }

  std::uint64_t written() const { return written_; }
  bool cancelled() const { return cancelled_; }

 private:
  bool write_chunk() {
    if (cancelled_ || (stop_ && stop_())) {
      cancelled_ = true;
      return false;
    }
    const auto size = static_cast<qint64>(buffer_.size());
    if (out_.write(buffer_.data(), size) != size) fail();
    written_ += buffer_.size();
    buffer_.clear();
    if (progress_) progress_(written_, total_);
    return true;
  }

  [[noreturn]] void fail() {
    throw std::runtime_error("Could not write the update to " + out_.fileName().toStdString() +
                             ": " + out_.errorString().toStdString());
  }

  QFile out_;
  std::uint64_t total_;
  const DownloadProgress& progress_;
  const DownloadStop& stop_;
  std::string buffer_;
  std::uint64_t written_ = 0;
  bool cancelled_ = false;
};

std::uint64_t content_length(const net::Response& response) {
  std::string text = response.header("Content-Length");
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    if (value > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return 0;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

std::vector<std::uint64_t> version_parts(std::string_view version) {
  std::vector<std::uint64_t> parts;
  std::size_t i = 0;
  while (i < version.size() && parts.size() < 4) {
    if (!std::isdigit(static_cast<unsigned char>(version[i]))) {
      ++i;
      continue;
    }
    std::uint64_t value = 0;
    for (; i < version.size() && std::isdigit(static_cast<unsigned char>(version[i])); ++i) {
      std::uint64_t digit = static_cast<std::uint64_t>(version[i] - '0');
      constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
      value = value > (MAX - digit) / 10 ? MAX : value * 10 + digit;
    }
    parts.push_back(value);
  }
  if (parts.empty()) parts.push_back(0);
  return parts;
}

bool is_newer(std::string_view remote, std::string_view local) {
  return version_parts(remote) > version_parts(local);
}

bool is_newer(std::string_view remote) { return is_newer(remote, config::APP_VERSION); }

std::vector<std::pair<std::string, std::string>> version_query() {
  return {{"platform", platform::name()}, {"arch", platform::arch()}};
}

std::optional<Json> check_for_update(std::string_view base_url, double timeout_s,
                                     std::optional<bool> allow_plain_http,
                                     const net::CancelFlag& cancel) {
  const std::string base = config::service_base(std::string(base_url));
  net::Request request;
  request.url = base + "/api/app/version";
  request.query = version_query();
  request.timeout_s = timeout_s;
  request.follow_redirects = true;
  // The answer names the file to install: a redirect must not take it off https, where anyone on
  // the way could answer instead. A development run talks to a local service over plain http.
  request.https_redirects_only = !allow_plain_http.value_or(!config::is_packaged());
  request.cancel = cancel;
  net::HttpClient client(config::USER_AGENT);
  net::Response response = fetch_bounded(client, request);
  if (response.status >= 400) throw net::status_error(response.status);
  Json payload = response.json();
  if (!payload.is_object()) throw std::runtime_error("The version answer is not a JSON object");
  std::string remote = version_text(payload);
  if (remote.empty() || !is_newer(remote)) return std::nullopt;
  // An offer that cannot be downloaded is no offer: the prompt would only lead to a failure.
  auto url = payload.find("url");
  if (url == payload.end() || !url->is_string() || !is_web_url(url->get<std::string>()))
    throw std::runtime_error("The update offer has no http(s) download URL");
  return payload;
}

std::string download_name(std::string_view url) {
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
    path.remove_prefix(scheme + 3);
    auto slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  std::string_view last = path.substr(path.rfind('/') + 1);
  if (last.find('.') != std::string_view::npos && is_portable_file_name(last))
    return std::string(last);
  return std::string(platform::default_update_name());
}

fs::path download_installer(std::string_view url, DownloadProgress progress, DownloadStop stop,
                            DownloadOptions options) {
  if (!is_web_url(url)) throw std::runtime_error("The update's download URL is not http(s)");
  // The signature check is what guards the installer; https keeps the file from being swapped
  // on its way at all. Plain http is for a development run against a local service.
  const bool allow_http = options.allow_plain_http.value_or(!config::is_packaged());
  if (!allow_http && !lower(url.substr(0, 8)).starts_with("https://"))
    throw std::runtime_error("The update's download URL is not https");

  DownloadFolder folder(options.directory.empty() ? fs::temp_directory_path() : options.directory);
  const fs::path destination = folder.path() / download_name(url);

  net::Request request;
  request.url = std::string(url);
  request.timeout_s = options.timeout_s;
  request.follow_redirects = true;
  request.https_redirects_only = true;
  request.max_bytes = MAX_UPDATE_BYTES;
  request.cancel = options.cancel;
  net::HttpClient client(config::USER_AGENT);

  // One request: the status and the announced length arrive with the headers, before the body,
  // so a one-time download address is used exactly once.
  long status = 0;
  std::uint64_t total = 0;
  std::optional<ChunkWriter> writer;
  auto on_headers = [&](const net::Response& head) {
    status = head.status;
    if (status >= 400) return false;
    total = content_length(head);
    if (progress) progress(0, total);
    writer.emplace(destination, total, progress, stop);
    return true;
  };
  auto on_chunk = [&](std::string_view data) { return writer->add(data); };
  try {
    client.stream(request, on_chunk, on_headers);
  } catch (const net::TooLargeError&) {
    throw;
  } catch (const net::CancelledError&) {
    throw UpdateCancelled();
  } catch (const net::HttpError&) {
    // A connection that breaks before the announced length is an early end, said as such.
    if (writer && !writer->cancelled() && writer->finish() && total > 0 &&
        writer->written() < total)
      throw std::runtime_error("Download ended early: " + std::to_string(writer->written()) +
                               " of " + std::to_string(total) + " bytes");
    throw;
  }
  if (status >= 400) throw net::status_error(status);
  if (!writer) throw std::runtime_error("The update server sent no answer");
  if (writer->cancelled() || !writer->finish()) throw UpdateCancelled();
  if (total > 0 && writer->written() < total)
    throw std::runtime_error("Download ended early: " + std::to_string(writer->written()) + " of " +
                             std::to_string(total) + " bytes");
  folder.keep();
  return destination;
}

namespace {

// The download's own folder goes with the file; remove() leaves a folder that holds anything else.
void remove_download(const fs::path& path, const char* why) {
  std::error_code ec;
  fs::remove(path, ec);
  if (!ec && native::path_text(path.parent_path().filename()).starts_with(DOWNLOAD_FOLDER_PREFIX))
    fs::remove(path.parent_path(), ec);
  if (ec)
    qCWarning(logging::services())
        << "Could not delete an update" << why << ":" << QString::fromStdString(ec.message());
}

}  // namespace

void launch_installer(const fs::path& path) {
  try {
    platform::verify_update_signature(path);
  } catch (...) {
    remove_download(path, "that failed its check");
    throw;
  }
  try {
    platform::backend().launch_installer(path);
  } catch (...) {
    // A declined elevation prompt: the next offer downloads afresh, so nothing is kept.
    remove_download(path, "that was not started");
    throw;
  }
}

}  // namespace pellwyn
