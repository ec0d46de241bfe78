#include "app/desktop_main.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "app/desktop_app.h"
#include "app/memory_watchdog.h"
#include "core/config.h"
#include "core/logging.h"
#include "core/settings.h"
#include "platform/backend.h"
#include "ui/fonts.h"
#include "ui/logo.h"

namespace pellwyn::app {

namespace {

// Above the memory ceiling: the note saying why, then an ordinary quit (the shell shut down,
// worker threads joined, telemetry flushed).
void over_limit(std::uint64_t rss, const Json& limit_gb) {
  quit_over_limit(rss, limit_gb, config::appdata() / MEMORY_CRASH_FILE);
}

// Samples the process from the first moment and quits the application above the ceiling the
// configuration sets (memory_limit_gb, read afresh here). Owned by the application.
void start_memory_watchdog(QApplication& app) {
  const Json limit_gb = load_settings().memory_limit_gb();
  auto* watchdog = new MemoryWatchdog(
      memory_ceiling(limit_gb), config::appdata() / MEMORY_LOG_FILE,
      [limit_gb](std::uint64_t rss) { over_limit(rss, limit_gb); },
      MemoryWatchdog::DEFAULT_INTERVAL_S, &app);
  watchdog->start();
}

}  // namespace

int run_desktop(bool demo, bool skip_auth) {
  // Before any window exists; a system that does not need it ignores it.
  platform::backend().set_dpi_aware();

  static int argc = 1;
  static char name[] = "pellwyn";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ui::load_fonts();
  QApplication::setApplicationName("Pellwyn");
  QApplication::setOrganizationName("Pellwyn");
  platform::backend().claim_app_identity();
  QApplication::setWindowIcon(ui::app_icon());
  // A tray-resident app: closing the last window does not end it, only an explicit quit does.
  QApplication::setQuitOnLastWindowClosed(false);

  DesktopApp shell(demo, skip_auth);
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &shell, &DesktopApp::shutdown);
  start_memory_watchdog(app);
  platform::quit_on_termination_signals();
  // Marks in the log the moment the first window is up: once the loop has run the show events.
  QTimer::singleShot(0, &app, [] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) qCInfo(logging::app()) << "window up:" << w->metaObject()->className();
  });

  const int status = QApplication::exec();
  shell.shutdown();
  qCInfo(logging::app()) << "Pellwyn stopped with status" << status;
  return status;
}

}  // namespace pellwyn::app
