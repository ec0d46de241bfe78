/*
 * Stores release entries in the database and picks the one to offer for a platform and processor.
 * Versions are compared in C++ as lists of numbers, not in SQL, so latest_release reads every
 * matching row and keeps the best.
 */
#include "server/releases.h"

#include <chrono>

#include "server/credentials.h"

namespace pellwyn::server {

// Anything that is not a digit only separates: "1.10.2-beta3" gives {1, 10, 2, 3}.
std::vector<long long> version_parts(std::string_view version) {
  std::vector<long long> parts;
  std::size_t i = 0;
  while (i < version.size() && parts.size() < 4) {
    if (version[i] < '0' || version[i] > '9') {
      ++i;
      continue;
    }
    long long n = 0;
    while (i < version.size() && version[i] >= '0' && version[i] <= '9') {
      // Digits past the thirteenth are read but ignored, so a very long run cannot overflow n.
      if (n < 1'000'000'000'000LL) n = n * 10 + (version[i] - '0');
      ++i;
    }
    parts.push_back(n);
  }
  if (parts.empty()) parts.push_back(0);
  return parts;
}

bool version_newer(std::string_view a, std::string_view b) {
  // Numbers, not text, decide: {1, 10} is newer than {1, 9}.
  return version_parts(a) > version_parts(b);  // lexicographic: a longer sequence wins a tie
}

void add_release(Database& db, const Release& r) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  db.transact([&](DbTransaction& tx) {
    tx.execute(
        "INSERT INTO releases (id, platform, arch, version, url, notes, mandatory, created_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {new_id(), r.platform, r.arch, r.version, r.url, r.notes, std::int64_t{r.mandatory ? 1 : 0},
         std::int64_t{now}});
  });
}

std::optional<Release> latest_release(Database& db, const std::string& platform,
                                      const std::string& arch) {
  std::optional<Release> best;
  db.transact([&](DbTransaction& tx) {
    const auto rows = tx.query(
        "SELECT platform, arch, version, url, notes, mandatory FROM releases WHERE platform = ? "
        "AND (arch = ? OR arch = 'any') ORDER BY created_at",
        {platform, arch});
    for (const DbRow& row : rows) {
      Release r{as_text(row[0]), as_text(row[1]), as_text(row[2]),
                as_text(row[3]), as_text(row[4]), as_int(row[5]) != 0};
      // Later entries of an equal version win: the operator corrected a URL or a note.
      if (!best || !version_newer(best->version, r.version)) best = std::move(r);
    }
  });
  return best;
}

}  // namespace pellwyn::server
