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

// A console window's close and Ctrl+C reach a GUI process rarely; the tray's quit is the way out.
void quit_on_termination_signals() {}

}  // namespace pellwyn::platform
