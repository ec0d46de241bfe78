/*
 * Caches the slots under window size, count and the file's write time. The returned reference
 * points into the cache, so a later call that reloads changes what it shows.
 */
#include "app/stored_layout.h"

#include <system_error>

#include "core/config.h"

namespace pellwyn::app {

const std::vector<vision::Slot>& StoredLayout::for_window(const std::string& size_key, int count) {
  std::error_code error;
  std::optional<std::filesystem::file_time_type> written =
      std::filesystem::last_write_time(config::calibration_path(), error);
  if (error) written.reset();
  // An empty result is never kept: each call tries again.
  if (count != count_ || size_key != size_key_ || written != written_ || slots_.empty()) {
    slots_ = vision::load_slots(size_key, count);
    size_key_ = size_key;
    count_ = count;
    written_ = written;
  }
  return slots_;
}

}  // namespace pellwyn::app
