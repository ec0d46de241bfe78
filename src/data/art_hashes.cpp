#include "data/art_hashes.h"

#include "vision/imaging.h"
#include "vision/phash.h"

namespace pellwyn::data {

ArtHash hash_image(net::HttpClient& http, const std::string& url, const StopFn& stop) {
  net::Request request;
  request.url = url;
  request.timeout_s = ART_TIMEOUT_S;
  ArtHash out;
  try {
    const Download got = download(http, request, ART_MAX_BYTES, stop);
    if (got.stopped) {
      out.stopped = true;
      return out;
    }
    if (got.response.status >= 400) {
      out.error = "HTTP " + std::to_string(got.response.status);
      return out;
    }
    const auto image = vision::decode_rgb(got.response.body);
    if (!image || image->width <= 0 || image->height <= 0) {
      out.error = "not an image";
      return out;
    }
    out.hash = vision::to_hex(vision::art_hash(*image));
  } catch (const std::exception& e) {
    out.error = e.what();
  }
  return out;
}

std::vector<std::string> stored_hashes(const Json& entry, std::size_t printings) {
  std::vector<std::string> hashes;
  const auto take = [&](const Json& item) {
    if (item.is_string() && item.get_ref<const std::string&>().empty()) return true;
    // A hand-edited file must not break the pairing of hashes with printings: keep the hashes
    // up to the first entry that is not one, and never more than there are printings.
    if (!item.is_string() || !vision::parse_hash(item.get_ref<const std::string&>())) return false;
    if (hashes.size() == printings) return false;
    hashes.push_back(item.get<std::string>());
    return true;
  };
  if (entry.is_string()) {
    take(entry);
  } else if (entry.is_array()) {
    for (const auto& item : entry)
      if (!take(item)) break;
  }
  return hashes;
}

}  // namespace pellwyn::data
