#pragma once
// The art hashes of card images: downloading and hashing one printing's image, and reading the
// hashes stored for a card in the art-hash file.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "data/download.h"
#include "net/http_client.h"

namespace pellwyn::data {

// The largest card image taken; Scryfall's "normal" images are about 100 KB.
inline constexpr std::size_t ART_MAX_BYTES = 8u << 20;
inline constexpr double ART_TIMEOUT_S = 20;

struct ArtHash {
  std::optional<std::string> hash;  // 64 hex digits
  std::string error;                // why there is none, when the image failed
  bool stopped = false;             // the stop check ended the download: no verdict on the image
};

// Downloads the image at `url` and computes its art hash. Never throws: a status of 400 or
// more, a transport failure, an oversized or undecodable image give an error.
ArtHash hash_image(net::HttpClient& http, const std::string& url, const StopFn& stop = {});

// The hashes of one entry of the art-hash file for a card with `printings` art URLs: a list of
// hash texts (a single text counts as a list of one), empty texts dropped, cut at the first
// entry that is no hash and at `printings`, so that hash i stays the hash of art URL i.
std::vector<std::string> stored_hashes(const Json& entry, std::size_t printings);

}  // namespace pellwyn::data
