#pragma once
// What the diagnostic commands share: the environment resolved to the real things, the
// application object they need for windows, and writing a report.
#include <QApplication>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/diagnostics.h"

namespace pellwyn::app::detail {

struct Env {
  explicit Env(const DiagnosticsEnv& env);

  platform::Backend& backend;
  std::ostream& out;
  std::ostream& err;
  std::function<std::chrono::system_clock::time_point()> now;
};

// The compiler the program was built with, which brings its C++ runtime: ("gcc", "12.2.0").
std::pair<std::string, std::string> runtime();

// The application object the checks' windows need: the running one, or one made for the check
// and destroyed with this. Where windows come from X11 or Wayland and there is no display
// session (a plain terminal, a build machine), a new one draws off screen instead.
class GuiApp {
 public:
  GuiApp();
  GuiApp(const GuiApp&) = delete;
  GuiApp& operator=(const GuiApp&) = delete;

 private:
  std::unique_ptr<QApplication> owned_;
};

// The lines joined by line breaks, with one at the end.
std::string joined(const std::vector<std::string>& lines);

// Writes the report to `file` (UTF-8, replacing it), creating its folder; false when that fails.
bool write_report(const std::vector<std::string>& lines, const std::filesystem::path& file);

}  // namespace pellwyn::app::detail
