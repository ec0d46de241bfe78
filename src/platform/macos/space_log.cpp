/*
 * Appends time-stamped lines to the Space debug log. The constructor fixes whether logging is on;
 * after that each write opens, appends to and closes the file, so no descriptor stays open between
 * lines.
 */
#include "platform/macos/space_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace pellwyn::platform::macos {

LocalTime local_time_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // A failed conversion yields the zero defaults, which print as 00:00:00.
  if (!localtime_r(&now, &local)) return {};
  return {local.tm_hour, local.tm_min, local.tm_sec};
}

SpaceLog::SpaceLog(std::string switch_value, std::filesystem::path data_dir,
                   std::function<LocalTime()> clock)
    : enabled_(!switch_value.empty()),
      file_(std::move(data_dir) / SPACE_DEBUG_FILE),
      clock_(std::move(clock)) {}

void SpaceLog::write(std::string_view message) const {
  if (!enabled_) return;
  const LocalTime t = clock_();
  // A stamp such as "09:05:07 " takes nine characters and a terminator, within the 16.
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", t.hours, t.minutes, t.seconds);
  std::string line = stamp;
  line.append(message);
  line.push_back('\n');
  // Private like every file in the data directory; one write per line keeps lines whole.
  const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const auto written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

}  // namespace pellwyn::platform::macos
