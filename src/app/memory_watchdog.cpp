/*
 * Samples the process's resident size on a timer, appends each sample to a bounded text log and
 * compares it with a ceiling. tick() does the whole round: read, update the peak, log, then check
 * the limit and run the callback. The free functions serve the two ends of that path:
 * memory_ceiling() turns the configured value into the byte limit, and quit_over_limit() leaves a
 * note and queues the quit. File errors become warnings, so a full disk does not stop the
 * sampling.
 */
#include "app/memory_watchdog.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <cmath>
#include <cstdio>
#include <limits>

#include "app/report_text.h"
#include "core/logging.h"

namespace pellwyn::app {

namespace fs = std::filesystem;

namespace {

constexpr double MIB = 1048576.0;

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// A log that cannot be written fails the same way every minute; one warning a while is enough.
logging::RepeatGate& write_failures() {
  // One gate for the whole process, keyed by the log's path, so separate logs are throttled
  // separately.
  static logging::RepeatGate gate(std::chrono::hours(1));
  return gate;
}

void warn_lost(const fs::path& path, const std::string& why) {
  if (write_failures().allow(path_text(path)))
    qCWarning(logging::app()) << "memory sample lost:" << why.c_str();
}

}  // namespace

// The start time and first peak are read through now_ and rss_, which must therefore stay declared
// before started_ and peak_: members are initialised in declaration order.
MemoryWatchdog::MemoryWatchdog(std::uint64_t limit_bytes, fs::path log_path,
                               std::function<void(std::uint64_t)> on_limit, double interval_s,
                               QObject* parent, RssReader rss, WallClock now)
    : QObject(parent),
      limit_(limit_bytes),
      log_path_(std::move(log_path)),
      on_limit_(std::move(on_limit)),
      rss_(std::move(rss)),
      now_(std::move(now)),
      started_(now_()),
      peak_(rss_()) {
  timer_.setInterval(static_cast<int>(std::lround(interval_s * 1000)));
  connect(&timer_, &QTimer::timeout, this, &MemoryWatchdog::tick);
}

void MemoryWatchdog::start() {
  // This sample runs before start() returns, so the callback may already run inside this call.
  tick();
  timer_.start();
}

void MemoryWatchdog::stop() { timer_.stop(); }

void MemoryWatchdog::tick() {
  const std::uint64_t rss = rss_();
  // Zero means unknown, so the peak and the ceiling check are skipped too.
  if (rss == 0) return;
  peak_ = std::max(peak_, rss);
  const auto now = now_();
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now - started_).count();
  char up[32];
  std::snprintf(up, sizeof up, "%4lld", static_cast<long long>(minutes));
  append(local_time_text(now) + "  rss=" + format("%8.1f", rss / MIB) +
         " MB  peak=" + format("%8.1f", peak_ / MIB) + " MB  up=" + up + " min");

  if (limit_ == 0 || rss <= limit_ || fired_) return;
  // Set before the callback, so that one which throws or gets back into tick() is not run twice.
  fired_ = true;
  append("LIMIT " + format("%.1f", double(limit_) / GIB) +
         " GB exceeded -- quitting to protect the system");
  // Qt does not support exceptions leaving a slot, and the timer calls this as one.
  try {
    if (on_limit_) on_limit_(rss);
  } catch (const std::exception& e) {
    qCWarning(logging::app()) << "memory ceiling callback failed:" << error_text(e).c_str();
  } catch (...) {
    qCWarning(logging::app()) << "memory ceiling callback failed";
  }
}

void MemoryWatchdog::append(const std::string& line) {
  std::error_code ec;
  // A bare file name has no parent, and creating an empty path would fail.
  if (log_path_.has_parent_path()) fs::create_directories(log_path_.parent_path(), ec);
  if (ec) return warn_lost(log_path_, "cannot create its folder: " + ec.message());

  const QString name = QString::fromStdString(path_text(log_path_));
  std::vector<std::string> lines;
  if (QFile file(name); file.exists()) {
    if (!file.open(QIODevice::ReadOnly))
      return warn_lost(log_path_, file.errorString().toStdString());
    // Undecodable bytes become replacement characters rather than costing the whole history.
    lines = split_lines(QString::fromUtf8(file.readAll()).toStdString());
  }
  // Leaves room for the new line: of 720 old lines the first goes, 719 stay and the new one makes
  // 720. The size test also keeps end() - keep inside the vector.
  const std::size_t keep = LOG_LINES - 1;
  if (lines.size() > keep) lines.erase(lines.begin(), lines.end() - keep);
  lines.push_back(line);

  std::string text;
  for (const auto& l : lines) text += l + "\n";
  // Replaced whole, never torn: a crash mid-write keeps the previous log.
  QSaveFile out(name);
  if (!out.open(QIODevice::WriteOnly) || out.write(text.data(), qint64(text.size())) < 0 ||
      !out.commit()) {
    warn_lost(log_path_, out.errorString().toStdString());
  }
}

std::uint64_t memory_ceiling(const Json& limit_gb) {
  if (!limit_gb.is_number()) return 0;
  // A value of 1.5 gives 1610612736 bytes.
  const double bytes = std::floor(limit_gb.get<double>() * double(GIB));
  if (!(bytes > 0)) return 0;  // zero, negative, NaN
  // As a double the 64-bit maximum rounds up to 2^64, so >= catches every value whose cast would
  // be undefined.
  if (bytes >= double(std::numeric_limits<std::uint64_t>::max()))
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(bytes);
}

std::string memory_crash_note(std::chrono::system_clock::time_point when, std::uint64_t rss,
                              const Json& limit_gb) {
  const std::string limit =
      limit_gb.is_number() ? format("%.0f", limit_gb.get<double>()) : limit_gb.dump();
  return local_time_text(when) + "\nPellwyn quit itself at " + format("%.1f", double(rss) / GIB) +
         " GB resident, over the " + limit +
         " GB ceiling (memory_limit_gb in config.json). See memory.log for the climb.\n";
}

void quit_over_limit(std::uint64_t rss, const Json& limit_gb, const fs::path& note_path,
                     std::chrono::system_clock::time_point when) {
  const std::string note = memory_crash_note(when, rss, limit_gb);
  QSaveFile out(QString::fromStdString(path_text(note_path)));
  // The new content replaces the old file only at commit(); a failure in any of the three steps
  // leaves the earlier note in place.
  if (!out.open(QIODevice::WriteOnly) || out.write(note.data(), qint64(note.size())) < 0 ||
      !out.commit()) {
    qCWarning(logging::app()) << "memory-crash note not written:" << out.errorString();
  }
  qCWarning(logging::app()) << "resident memory" << rss << "bytes is over the ceiling; quitting";
  // Without an application object there is no event loop to leave, and only the note and the
  // warning remain.
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(
        app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

}  // namespace pellwyn::app
