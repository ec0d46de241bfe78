// Process queries for systems other than Windows and macOS. The resident size comes from procfs
// where there is one (Linux); elsewhere it reads as unknown (0).
#include <charconv>
#include <fstream>
#include <string>

#include "platform/backend.h"

namespace pellwyn::platform {

const bool IS_WIN = false;
const bool IS_MAC = false;

std::uint64_t rss_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("VmRSS:")) continue;
    const auto digits = line.find_first_of("0123456789");
    if (digits == std::string::npos) return 0;
    std::uint64_t kib = 0;
    const char* end = line.data() + line.size();
    if (std::from_chars(line.data() + digits, end, kib).ec != std::errc{}) return 0;
    return kib * 1024;  // procfs reports kB meaning KiB
  }
  return 0;
}

}  // namespace pellwyn::platform
