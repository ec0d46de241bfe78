#pragma once
// Widget tests need one QApplication for the whole binary; the first test that includes this
// header creates it (offscreen platform, set by the build).
#include <QApplication>

namespace {
struct UiTestApp {
  UiTestApp() {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "ui_tests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
    }
  }
};
const UiTestApp ui_test_app;
}  // namespace
