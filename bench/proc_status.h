#pragma once
// A line of /proc/self/status (VmRSS:, VmHWM: ...) in KiB; 0 when the system does not say.
#include <fstream>
#include <string>

namespace pellwyn::bench {

inline long status_kib(const std::string& wanted) {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == wanted) return status >> value ? value : 0;
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

}  // namespace pellwyn::bench
