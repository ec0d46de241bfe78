// Process queries on macOS.
#include <mach/mach.h>

#include "platform/backend.h"

namespace pellwyn::platform {

const bool IS_WIN = false;
const bool IS_MAC = true;

std::uint64_t rss_bytes() {
  mach_task_basic_info_data_t info{};
  // Passed in as the room in `info`, counted in Mach words, so it must be set before the call.
  mach_msg_type_number_t count = MACH_TASK_BASIC_INFO_COUNT;
  if (task_info(mach_task_self(), MACH_TASK_BASIC_INFO, reinterpret_cast<task_info_t>(&info),
                &count) != KERN_SUCCESS) {
    // Zero stands for an unknown size.
    return 0;
  }
  return info.resident_size;
}

}  // namespace pellwyn::platform
