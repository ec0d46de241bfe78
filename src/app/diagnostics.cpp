/*
 * Runs the smoke test and the diagnostic report against an environment whose gaps are filled with
 * the real backend, streams and clock. The smoke test stops at its first failed step, because each
 * requirement throws and one handler turns that into exit status 1. The report does the opposite:
 * most parts run behind their own fence, so a failure becomes a line and the rest still follows.
 * Lines gather in one list, which is printed and then saved.
 */
#include "app/diagnostics.h"

#include <QFile>
#include <QImageReader>
#include <QWidget>
#include <iostream>
#include <stdexcept>

#include "app/diagnostics_p.h"
#include "app/memory_watchdog.h"
#include "app/report_text.h"
#include "core/config.h"
#include "core/files.h"
#include "core/logging.h"
#include "core/native.h"
#include "core/text.h"
#include "platform/backend.h"
#include "platform/hotkeys.h"
#include "ui/fonts.h"
#include "ui/logo.h"
#include "ui/side_panel.h"
#include "vision/ocr.h"
#include "vision/phash.h"

namespace pellwyn::app {

namespace fs = std::filesystem;

namespace detail {

// Holds references to the backend and streams, so whatever the caller passes in must outlive this
// object. The real backend is asked for only when none was given.
Env::Env(const DiagnosticsEnv& env)
    : backend(env.backend ? *env.backend : platform::backend()),
      out(env.out ? *env.out : std::cout),
      err(env.err ? *env.err : std::cerr),
      now(env.now ? env.now : [] { return std::chrono::system_clock::now(); }) {}

// Clang is tested first because it also defines the GCC macros and would otherwise be reported as
// gcc. GCC 13.2.0, for example, gives "gcc" and "13.2.0".
std::pair<std::string, std::string> runtime() {
  const auto version = [](int major, int minor, int patch) {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  };
#if defined(__clang__)
  return {"clang", version(__clang_major__, __clang_minor__, __clang_patchlevel__)};
#elif defined(__GNUC__)
  return {"gcc", version(__GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__)};
#elif defined(_MSC_VER)
  return {"msvc", std::to_string(_MSC_FULL_VER)};
#else
  return {"c++", std::to_string(__cplusplus)};
#endif
}

GuiApp::GuiApp() {
  // Qt allows one application object per process, so an existing one is used and nothing is owned
  // here.
  if (QCoreApplication::instance()) return;
  // Qt reads this variable while the application is being constructed, so it has to be set before
  // that.
  if (platform::needs_offscreen_platform()) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps referring to argc and argv for its whole life, hence static storage rather
  // than locals that end with this constructor.
  static int argc = 1;
  static char name[] = "pellwyn";
  static char* argv[] = {name, nullptr};
  owned_ = std::make_unique<QApplication>(argc, argv);
}

// Ends every line with a line break, the last one included: "a" and "b" become "a\nb\n", and an
// empty list gives empty text.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// Reports failure through the result and the log instead of throwing, so a data directory that
// cannot be written does not cost the user the printed report.
bool write_report(const std::vector<std::string>& lines, const fs::path& file) {
  try {
    write_file_atomically(file, joined(lines));
    return true;
  } catch (const std::exception& e) {
    qCWarning(logging::app()) << "report not written:" << e.what();
    return false;
  }
}

}  // namespace detail

namespace {

using detail::Env;

// --- smoke test -----------------------------------------------------------------------------

void require(bool ok, const std::string& message) {
  if (!ok) throw std::runtime_error(message);
}

// --- diagnostic report ----------------------------------------------------------------------

std::string read_text(const fs::path& path) {
  // An open failure is thrown with Qt's own message; in the report, the fence around the calling
  // part turns it into a line.
  QFile file(QString::fromStdString(path_text(path)));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
  // Undecodable bytes become replacement characters: a damaged note is still worth showing.
  return QString::fromUtf8(file.readAll()).toStdString();
}

std::string log_line(const fs::path& path, std::chrono::system_clock::time_point now) {
  std::error_code ec;
  // With an error code, a path that cannot be examined counts as missing instead of throwing. The
  // size and time calls below do throw, for instance if the file vanishes in between, and the
  // caller's fence catches that.
  if (!fs::exists(path, ec)) {
    return labelled("log path",
                    path_text(path) + "  MISSING -- is Arena installed, and has it run once?");
  }
  const auto size = fs::file_size(path);
  // File times use their own clock, so they are converted to system time before being subtracted
  // from now. The age is cut to whole seconds: 90.7 seconds shows as 90, and a time in the future
  // shows as negative.
  const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(path));
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - written).count();
  return labelled("log path", path_text(path) + "  size=" + thousands(size) + "  last written " +
                                  std::to_string(age) + "s ago");
}

// macOS grants screen capture to whatever started the process, so the capture line means
// something else when a terminal started it.
// One line per library the vision loop loads at run time.
std::vector<std::string> library_lines() {
  std::vector<std::string> lines;
  // Each library gets its own try block, so one that fails does not hide the result of the next. A
  // loader returns its version, or an empty string when it has none to give, which prints as "ok".
  const auto probe = [&](const std::string& library, const auto& load) {
    try {
      const std::string version = load();
      lines.push_back(labelled("import", library + " " + (version.empty() ? "ok" : version)));
    } catch (const std::exception& e) {
      lines.push_back(labelled("import", library + " FAILED -- " + error_text(e)));
    }
  };
  probe("QtGui", [] { return std::string(qVersion()); });
  // Card art arrives as JPEG, which Qt reads through an image plugin found at run time.
  probe("qjpeg", [] {
    if (!QImageReader::supportedImageFormats().contains("jpeg"))
      throw std::runtime_error("no JPEG reader among Qt's image plugins");
    return std::string();
  });
  probe("tesseract", [] {
    // Really loads the engine and then drops it; the version printed below is a build-time
    // constant and would prove nothing about loading.
    if (!vision::load_default_ocr()) throw std::runtime_error("the engine did not load");
#ifdef PELLWYN_TESSERACT_VERSION
    return std::string(PELLWYN_TESSERACT_VERSION);
#else
    return std::string();
#endif
  });
  return lines;
}

void memory_lines(std::vector<std::string>& lines) {
  const fs::path path = config::appdata() / MEMORY_LOG_FILE;
  std::error_code ec;
  if (!fs::exists(path, ec)) return lines.push_back(labelled("memory", "no memory.log yet"));
  // Trimmed before splitting so that the line break ending the file does not count as a sample.
  const std::vector<std::string> samples = split_lines(trim(read_text(path)));
  lines.push_back(labelled("memory", std::to_string(samples.size()) + " samples in memory.log"));
  if (samples.empty()) return;
  lines.push_back(std::string(INDENT) + samples.front());
  // Shows the last three samples after the first, so growth over the run is visible: with 10
  // samples, indexes 7, 8 and 9. The size test keeps the unsigned subtraction from wrapping when
  // there are fewer than three.
  for (std::size_t i = samples.size() > 3 ? samples.size() - 3 : 0; i < samples.size(); ++i)
    lines.push_back(std::string(INDENT) + samples[i]);
}

void vision_lines(std::vector<std::string>& lines) {
  const fs::path path = config::appdata() / VISION_ERROR_FILE;
  std::error_code ec;
  if (!fs::exists(path, ec)) return lines.push_back(labelled("vision", "no recorded failure"));
  const std::vector<std::string> note = split_lines(read_text(path));
  lines.push_back(labelled("vision", "the vision loop STOPPED in an earlier run --"));
  // Only the last eight lines are shown: a note of 20 lines prints indexes 12 to 19, and a shorter
  // one prints whole.
  for (std::size_t i = note.size() > 8 ? note.size() - 8 : 0; i < note.size(); ++i)
    lines.push_back(std::string(INDENT) + note[i]);
}

// Whether a window can be kept out of captures: a tiny off-screen window gets the overlay
// treatment and the system says what it made of it.
void probe_lines(platform::Backend& backend, std::vector<std::string>& lines) {
  // Widgets need an application object. It is declared before the probe window so that the window
  // is destroyed first, even when a step below throws.
  detail::GuiApp app;
  auto probe = std::make_unique<QWidget>(
      nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
  // Keeps the probe from taking the keyboard focus from whatever the user is running.
  probe->setAttribute(Qt::WA_ShowWithoutActivating);
  probe->resize(8, 8);
  probe->move(-4000, -4000);
  probe->show();
  // No event loop runs here, so events are pumped by hand; the window has to be shown before the
  // backend is asked to hide it from captures.
  QCoreApplication::processEvents();
  const bool applied = backend.hide_from_capture(probe.get());
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  // Read back after the request, because what the system reports for the window can differ from
  // the success value printed as "applied".
  for (const auto& [label, value] : backend.window_probe(probe.get()))
    lines.push_back("probe " + labelled(label, value, 10));
  lines.push_back("probe " + labelled("applied", bool_text(applied), 10));
  probe->hide();
  QCoreApplication::processEvents();
}

// Runs one part of the report; its failure becomes the report's line instead.
template <typename Part>
void fenced(std::vector<std::string>& lines, std::string_view label, const Part& part) {
  try {
    part();
  } catch (const std::exception& e) {
    lines.push_back(labelled(label, "failed (" + error_text(e) + ")"));
  }
}

}  // namespace

int smoke_test(const DiagnosticsEnv& options) {
  Env env(options);
  try {
    // Comes first because the fonts, icon and panel below need a running application object.
    detail::GuiApp app;
    const QString family = ui::load_fonts();
    platform::Backend& backend = env.backend;
    require(!ui::app_icon().isNull(), "app icon is empty");
    GlobalHotkeys hotkeys(backend, std::nullopt);
    // The lookup goes by signature text and gives -1 when there is no such signal, so renaming the
    // signal or changing its parameters fails here.
    require(hotkeys.metaObject()->indexOfSignal("toggle_visible()") >= 0,
            "hotkeys backend is missing its signals");
    ui::SidePanel panel;
    panel.set_in_draft(false);
    vision::RgbImage swatch{96, 96, {}};
    // Three bytes per pixel, in one flat colour: 96 * 96 * 3 = 27648 bytes, which must agree with
    // the width and height given above.
    for (int i = 0; i < 96 * 96; ++i) swatch.data.insert(swatch.data.end(), {120, 80, 40});
    const std::string digest = vision::to_hex(vision::phash(vision::to_grey(swatch)));
    // Checks only the form of the hash, 64 lowercase hex digits or 256 bits, not its value.
    require(
        digest.size() == 64 && digest.find_first_not_of("0123456789abcdef") == std::string::npos,
        "phash produced " + digest);
    const auto [compiler, version] = detail::runtime();
    const QString app_version = QCoreApplication::applicationVersion();
    env.out << "smoke ok: Pellwyn " << config::APP_VERSION << " on " << platform::name() << "/"
            << platform::arch() << " backend=" << platform::backend_name(backend)
            << " font=" << (family.isEmpty() ? "fallback" : family.toStdString()) << " " << compiler
            << "=" << version
            << " qt=" << (app_version.isEmpty() ? "n/a" : app_version.toStdString()) << std::endl;
    return 0;
  } catch (const std::exception& e) {
    env.err << "smoke test failed: " << e.what() << std::endl;
    return 1;
  }
}

int diagnose(const DiagnosticsEnv& options) {
  Env env(options);
  // Window rectangles in the pixels the overlay itself sees on a scaled display.
  env.backend.set_dpi_aware();
  const auto [compiler, version] = detail::runtime();
  std::vector<std::string> lines = {
      "Pellwyn " + config::APP_VERSION + " on " + platform::name() + "/" + platform::arch() + "  " +
          compiler + " " + version + "  " + local_time_text(env.now()),
      labelled("data dir", path_text(config::appdata())),
  };

  // Declared outside the fence because the log path part reads it too. If loading fails it stays
  // an empty object, and that part falls back to the default path.
  Json cfg = Json::object();
  fenced(lines, "config", [&] {
    cfg = config::load_config();
    const auto flag = [&](const char* key) {
      // A missing key prints as "null", which tells it apart from a switch set to false. A value
      // of the wrong type prints as its JSON, so a quoted "yes" shows with its quotes.
      const Json& value = cfg.contains(key) ? cfg[key] : Json();
      return std::string(key) + "=" +
             (value.is_boolean() ? std::string(bool_text(value.get<bool>())) : value.dump());
    };
    lines.push_back(labelled("config", path_text(config::config_path()) + "  " +
                                           flag("vision_enabled") + "  " + flag("click_through")));
    // The settings someone misses after a damaged file are in the file that was set aside.
    std::error_code ec;
    if (fs::exists(config::damaged_config_path(), ec))
      lines.push_back(
          labelled("config", "DAMAGED -- a config.json that could not be read was kept as " +
                                 path_text(config::damaged_config_path()) +
                                 "; the defaults took its place"));
  });
  fenced(lines, "log path", [&] {
    const auto configured = cfg.find("log_path");
    // A configured path counts only when it is a non-empty string; a number, null or "" leads to
    // the default path.
    const bool named = configured != cfg.end() && configured->is_string() &&
                       !configured->get<std::string>().empty();
    const std::string text = named ? configured->get<std::string>() : "";
    const fs::path path = named ? native::utf8_path(text) : config::default_log_path();
    lines.push_back(log_line(path, env.now()));
  });
  if (auto note = platform::launch_note()) lines.push_back(labelled("launched", *note));
  fenced(lines, "platform", [&] {
    for (const auto& [label, value] : env.backend.diagnostics())
      lines.push_back(labelled(label, value));
  });
  // Not finding the game is an ordinary answer here, kept distinct from a search that threw, which
  // prints as "error:".
  try {
    const auto arena = env.backend.find_arena();
    lines.push_back(labelled("arena", arena ? platform::to_string(*arena) : "NOT FOUND"));
  } catch (const std::exception& e) {
    lines.push_back(labelled("arena", std::string("error: ") + e.what()));
  }
  for (auto& line : library_lines()) lines.push_back(std::move(line));
  fenced(lines, "memory", [&] { memory_lines(lines); });
  fenced(lines, "vision", [&] { vision_lines(lines); });
  fenced(lines, "probe", [&] { probe_lines(env.backend, lines); });

  // Printed before it is saved, so the report reaches the user whether or not the file can be
  // written. The closing note about the file goes to the output alone, and only after a successful
  // write.
  env.out << detail::joined(lines) << std::flush;
  const fs::path file = config::appdata() / DIAGNOSE_FILE;
  if (detail::write_report(lines, file)) env.out << "(written to " << path_text(file) << ")\n";
  env.out << std::flush;
  return 0;
}

}  // namespace pellwyn::app
