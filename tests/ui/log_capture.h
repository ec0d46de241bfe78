#pragma once
// Collects what the program logs while it is alive, for tests that check a failure is reported.
#include <QMessageLogContext>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture {
 public:
  LogCapture() {
    lines().clear();
    previous_ = qInstallMessageHandler(&LogCapture::handle);
  }
  ~LogCapture() { qInstallMessageHandler(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // "category: text" for every warning or worse.
  static QStringList& lines() {
    static QStringList captured;
    return captured;
  }

 private:
  static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
      lines() << QStringLiteral("%1: %2").arg(QString::fromLatin1(context.category), text);
    }
  }
  QtMessageHandler previous_ = nullptr;
};
