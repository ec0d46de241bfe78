/*
 * Qt takes a plain function as its message handler, so a static pointer leads from that function
 * to the one live capture. A static mutex guards the pointer and the stored lines, as messages can
 * come from several threads.
 */
#pragma once
// Collects the warnings the code under test writes to the program's log while it is alive.
#include <QString>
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
    // Set before the handler goes in, so the first message already finds its capture.
    current() = this;
    previous_ = qInstallMessageHandler(&LogCapture::handle);
  }
  ~LogCapture() {
    // The handler goes first, then the pointer. A call still inside handle either finishes before
    // the lock is taken here or finds null.
    qInstallMessageHandler(previous_);
    std::lock_guard lock(mutex());
    current() = nullptr;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The warnings of `category` that contain `text`.
  std::vector<std::string> warnings(std::string_view text,
                                    std::string_view category = "pellwyn.data") const {
    std::lock_guard lock(mutex());
    std::vector<std::string> out;
    for (const auto& [cat, line] : lines_)
      if (cat == category && line.find(text) != std::string::npos) out.push_back(line);
    return out;
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static LogCapture*& current() {
    static LogCapture* capture = nullptr;
    return capture;
  }
  // Nothing is passed on to the previous handler.
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    std::lock_guard lock(mutex());
    if (current() && type == QtWarningMsg)
      current()->lines_.emplace_back(context.category ? context.category : "",
                                     text.toStdString());
  }

  QtMessageHandler previous_ = nullptr;
  std::vector<std::pair<std::string, std::string>> lines_;
};

}  // namespace pellwyn::test
