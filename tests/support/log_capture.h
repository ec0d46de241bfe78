#pragma once
// Collects the warnings (and worse) the code under test writes to the program's log while it is
// alive, from any thread.
#include <QMessageLogContext>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pellwyn::test {

class LogCapture {
 public:
  LogCapture() {
    std::lock_guard lock(mutex());
    current() = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
  }
  ~LogCapture() {
    qInstallMessageHandler(previous_);
    std::lock_guard lock(mutex());
    current() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // "category: text" for every warning or worse, in order.
  QStringList lines() const {
    std::lock_guard lock(mutex());
    QStringList out;
    for (const Entry& e : entries_)
      out << QStringLiteral("%1: %2").arg(QString::fromStdString(e.category),
                                          QString::fromStdString(e.text));
    return out;
  }

  // The warnings of `category` that contain `text`.
  std::vector<std::string> warnings(std::string_view text,
                                    std::string_view category = "pellwyn.data") const {
    std::lock_guard lock(mutex());
    std::vector<std::string> out;
    for (const Entry& e : entries_)
      if (e.type == QtWarningMsg && e.category == category &&
          e.text.find(text) != std::string::npos)
        out.push_back(e.text);
    return out;
  }

 private:
  struct Entry {
    QtMsgType type;
    std::string category, text;
  };

  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static LogCapture*& current() {
    static LogCapture* capture = nullptr;
    return capture;
  }
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg) return;
    std::lock_guard lock(mutex());
    if (current())
      current()->entries_.push_back(
          {type, context.category ? context.category : "", text.toStdString()});
  }

  QtMessageHandler previous_ = nullptr;
  std::vector<Entry> entries_;
};

}  // namespace pellwyn::test

// The widget tests name it without the namespace.
using pellwyn::test::LogCapture;
