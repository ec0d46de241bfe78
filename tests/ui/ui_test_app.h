#pragma once
// Widget tests need one QApplication for the whole binary; the first test that includes this
// header creates it, on the offscreen platform unless one is chosen (test discovery runs the
// binary without the environment the build sets for test runs).
#include <QApplication>
#include <QtGlobal>

namespace {
struct UiTestApp {
  UiTestApp() {
    if (!QApplication::instance()) {
      if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
      static int argc = 1;
      static char name[] = "ui_tests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }
};
const UiTestApp ui_test_app;
}  // namespace
