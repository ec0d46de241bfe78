// The log tail's notes in the program's log, each kind at most once a minute.
#include <QString>

#include "arena/log_tail.h"
#include "core/logging.h"

namespace pellwyn::arena {

namespace {

class LoggedNotes : public LogTailNotes {
 public:
  void info(const std::string& key, const std::string& message) override {
    if (!key.empty() && !gate_.allow(key)) return;
    qCInfo(logging::arena()).noquote() << QString::fromStdString(message);
  }
  void warn(const std::string& key, const std::string& message) override {
    int held = 0;
    if (!gate_.allow(key, &held)) return;
    qCWarning(logging::arena()).noquote()
        << QString::fromStdString(message)
        << (held ? QStringLiteral("(%1 more like it)").arg(held) : QString());
  }

 private:
  logging::RepeatGate gate_;
};

}  // namespace

std::unique_ptr<LogTailNotes> make_log_tail_notes() { return std::make_unique<LoggedNotes>(); }

}  // namespace pellwyn::arena
