#pragma once
// The builds offered to the desktop program, by platform and processor, as the operator enters
// them with "pellwyn-service release add".
#include <optional>
#include <string>
#include <vector>

#include "server/database.h"

namespace pellwyn::server {

struct Release {
  std::string platform;  // "windows", "mac", "linux", ...
  std::string arch;      // "x86_64", "arm64", ... or "any"
  std::string version;
  std::string url;
  std::string notes;
  bool mandatory = false;
};

// The first four runs of digits of a version text; {0} when it has none.
std::vector<long long> version_parts(std::string_view version);
// Element-wise; when one is a prefix of the other the longer is newer.
bool version_newer(std::string_view a, std::string_view b);

void add_release(Database& db, const Release& release);
// The newest release for the platform and processor (an "any" release serves every processor),
// or nothing.
std::optional<Release> latest_release(Database& db, const std::string& platform,
                                      const std::string& arch);

}  // namespace pellwyn::server
