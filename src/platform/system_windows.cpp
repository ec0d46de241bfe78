// Process queries on Windows.
#include <windows.h>
// psapi.h needs the types windows.h declares.
#include <psapi.h>

#include "platform/backend.h"

namespace pellwyn::platform {

const bool IS_WIN = true;
const bool IS_MAC = false;

std::uint64_t rss_bytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize;
}

}  // namespace pellwyn::platform
