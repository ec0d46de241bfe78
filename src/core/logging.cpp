/*
 * Sends Qt's log messages, and the warnings of the Qt-free config code, to one log file of limited
 * size. A message passes from the installed handler to write_line, which formats it, rotates the
 * file if needed and appends the line, with standard error as the fallback. All of this shares one
 * Sink, and the helpers that open, close and rotate its file expect the caller to hold its mutex.
 * RepeatGate stands apart and thins out repeated messages by key.
 */
#include "core/logging.h"

#include <QDateTime>
#include <cstdio>
#include <system_error>

#include "core/config.h"
#include "core/native.h"

namespace pellwyn::logging {

namespace fs = std::filesystem;

// Each category is built on first use, which avoids any dependence on static initialization order;
// debug messages are off by default.
#define PELLWYN_CATEGORY(fn, name)                           \
  const QLoggingCategory& fn() {                             \
    static const QLoggingCategory category(name, QtInfoMsg); \
    return category;                                         \
  }
PELLWYN_CATEGORY(core, "pellwyn.core")
PELLWYN_CATEGORY(net, "pellwyn.net")
PELLWYN_CATEGORY(platform, "pellwyn.platform")
PELLWYN_CATEGORY(arena, "pellwyn.arena")
PELLWYN_CATEGORY(data, "pellwyn.data")
PELLWYN_CATEGORY(vision, "pellwyn.vision")
PELLWYN_CATEGORY(draft, "pellwyn.draft")
PELLWYN_CATEGORY(services, "pellwyn.services")
PELLWYN_CATEGORY(ui, "pellwyn.ui")
PELLWYN_CATEGORY(app, "pellwyn.app")
PELLWYN_CATEGORY(tool, "pellwyn.tool")
#undef PELLWYN_CATEGORY

namespace {

const char* level_name(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return "DEBUG";
    case QtInfoMsg:
      return "INFO";
    case QtWarningMsg:
      return "WARN";
    case QtCriticalMsg:
      return "ERROR";
    case QtFatalMsg:
      return "FATAL";
  }
  return "?";
}

// The open log file and what has been written to it. Guarded by `mutex`.
struct Sink {
  std::mutex mutex;
  fs::path path;
  std::FILE* file = nullptr;
  std::size_t written = 0;
  bool echo = false;
};

Sink& sink() {
  static Sink s;
  return s;
}

void close_file(Sink& s) {
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  s.written = 0;
}

void open_file(Sink& s) {
  // Through the system's own call: a narrow fopen would lose a profile named outside the ANSI
  // code page on Windows, and the log holds what the player did, so it is theirs alone.
  s.file = native::open_for_append(s.path);
  if (!s.file) return;
  std::error_code ec;
  auto size = fs::file_size(s.path, ec);
  // Counts what earlier runs left in the file, so the size limit holds across restarts.
  s.written = ec ? 0 : static_cast<std::size_t>(size);
}

void rotate(Sink& s) {
  close_file(s);
  std::error_code ec;
  fs::path older = s.path;
  older += ".1";
  fs::rename(s.path, older, ec);
  // If the rename fails, the full log is deleted instead, so that logging can go on in an empty
  // file.
  if (ec) fs::remove(s.path, ec);
  open_file(s);
}

void write_line(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  QByteArray line = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8();
  line += ' ';
  line += level_name(type);
  line += ' ';
  line += context.category ? context.category : "default";
  line += ": ";
  // One message, one line: embedded line breaks would let text pose as another entry.
  QByteArray text = message.toUtf8();
  text.replace('\n', "\\n").replace('\r', "\\r");
  line += text;
  line += '\n';

  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  // The last condition lets a line longer than the whole limit go into an empty file, where
  // rotating would gain nothing.
  if (s.file && s.written + static_cast<std::size_t>(line.size()) > MAX_LOG_BYTES && s.written > 0)
    rotate(s);
  if (s.file) {
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), s.file);
    // Flushed line by line, so the last messages before a crash or the abort in handler are not
    // lost in a buffer.
    std::fflush(s.file);
    s.written += static_cast<std::size_t>(line.size());
  }
  if (s.echo || !s.file) {
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
  }
}

void handler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  write_line(type, context, message);
  if (type == QtFatalMsg) std::abort();
}

void core_warning(std::string_view message) {
  qCWarning(core()).noquote() << QString::fromUtf8(message.data(), qsizetype(message.size()));
}

}  // namespace

fs::path log_path() { return config::appdata() / "pellwyn.log"; }

void install_log_file(const fs::path& file, bool echo) {
  Sink& s = sink();
  {
    std::lock_guard lock(s.mutex);
    close_file(s);
    s.path = file;
    s.echo = echo;
    try {
      native::create_private_directories(file.parent_path());
    } catch (const std::exception&) {
      // Opening fails too, and the messages go to stderr alone.
    }
    open_file(s);
  }
  // Installed once the file is open and the lock released, so the first message routed here finds
  // the sink ready.
  qInstallMessageHandler(handler);
  config::set_warning_sink(core_warning);
}

void uninstall_log_file() {
  // Detached before the file closes. A message still on its way from another thread then finds no
  // file and goes to standard error.
  config::set_warning_sink(nullptr);
  qInstallMessageHandler(nullptr);
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  close_file(s);
}

bool RepeatGate::allow(const std::string& key, int* suppressed) {
  auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  auto [it, fresh] = entries_.try_emplace(key);
  Entry& e = it->second;
  // The interval runs from the last message let through, not from the held ones. With 60 seconds
  // and calls at 0, 10, 20 and 60, the first passes, two are held, and the last passes with
  // `suppressed` set to 2.
  if (!fresh && now - e.last < interval_) {
    ++e.held;
    return false;
  }
  if (suppressed) *suppressed = e.held;
  e.last = now;
  e.held = 0;
  return true;
}

}  // namespace pellwyn::logging
