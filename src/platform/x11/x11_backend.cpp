/*
 * Answers platform calls by asking session() first and, when there is one, passing the work to the
 * X11 functions for finding, capturing, stacking and grabbing keys. Without a session a method
 * defers to GenericBackend, does nothing, or reports that it has no result. Captures share one
 * FrameReader, built on first use and then kept in reader_. Overlay calls go through change_flags
 * with a common set of flags, so that an overlay keeps its place whichever of them runs last.
 * Starting the game and listing install candidates need no X connection.
 */
#include "platform/x11/x11_backend.h"

#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

#include "core/config.h"
#include "core/logging.h"
#include "platform/x11/frame_reader.h"
#include "platform/x11/game_install.h"
#include "platform/x11/hotkey_grabs.h"
#include "platform/x11/overlay_windows.h"
#include "platform/x11/window_finder.h"

namespace pellwyn::platform::x11 {

namespace {

// Overlay windows stay above the game without the window manager's help and never take focus.
constexpr Qt::WindowFlags OVERLAY = Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint;

// An unset variable and an empty one look the same to callers. The test is needed because a
// std::string must not be built from a null pointer.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string window_manager_name(const Session& s) {
  // By convention the root's property names a small window that belongs to the window manager and
  // has its name as title, so describe() can read it like any client's.
  const xcb_window_t check = s.window_property(s.root(), s.atoms().net_supporting_wm_check);
  if (check == XCB_WINDOW_NONE) return "none";
  const auto described = describe(s, {check});
  // "unnamed" means that a manager announced itself but its title could not be read; "none" means
  // that it announced nothing.
  return described.empty() || described.front().title.empty() ? "unnamed" : described.front().title;
}

}  // namespace

X11Backend::X11Backend() = default;
// Defined here rather than in the header, because destroying reader_ needs the full FrameReader
// type and the header only declares it.
X11Backend::~X11Backend() = default;

std::optional<ArenaWindow> X11Backend::find_arena() {
  Session* s = session();
  // The x11:: prefix is needed: inside the class the plain name would find this member, not the
  // free function.
  return s ? x11::find_arena(*s) : GenericBackend::find_arena();
}

bool X11Backend::foreground_is_ours() {
  Session* s = session();
  return s ? x11::foreground_is_ours(*s) : GenericBackend::foreground_is_ours();
}

FrameReader* X11Backend::reader() {
  Session* s = session();
  if (!s) return nullptr;
  // Built once, on the first capture, and owned by the backend; callers borrow the pointer and
  // must not delete it.
  if (!reader_) reader_ = std::make_unique<FrameReader>(*s);
  return reader_.get();
}

std::optional<WindowCapture> X11Backend::capture_window(const ArenaWindow& arena) {
  FrameReader* r = reader();
  return r ? r->window(arena) : GenericBackend::capture_window(arena);
}

bool X11Backend::offers_capture_region() const { return session() != nullptr; }

std::optional<QImage> X11Backend::capture_region(const Rect& rect) {
  FrameReader* r = reader();
  // No generic fallback here: without a session there is no picture, in line with
  // offers_capture_region().
  return r ? r->region(rect) : std::nullopt;
}

bool X11Backend::hide_from_capture(QWidget* widget) {
  Session* s = session();
  // The widget is left alone. The answer depends only on whether frames can be read from the game
  // window itself.
  return s ? s->has_composite() : GenericBackend::hide_from_capture(widget);
}

bool X11Backend::show_in_capture(QWidget* widget) {
  // Nothing keeps a window out of another program's screenshot of an X screen.
  return session() ? true : GenericBackend::show_in_capture(widget);
}

void X11Backend::make_clickthrough(QWidget* widget) {
  if (!session() || !widget) return;
  change_flags(widget, OVERLAY | Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus, {});
  // With the window manager bypassed, the program has to restack the overlay itself.
  // windowHandle() is null until the widget has a native window, hence the second test.
  if (widget->isVisible() && widget->windowHandle()) widget->windowHandle()->raise();
}

void X11Backend::set_click_through(QWidget* widget, bool enabled) {
  if (!session() || !widget) return;
  // The input flag moves between the second and the third argument, while OVERLAY is passed both
  // ways so that toggling clicks does not cost the overlay its place.
  if (enabled)
    change_flags(widget, OVERLAY | Qt::WindowTransparentForInput, {});
  else
    change_flags(widget, OVERLAY, Qt::WindowTransparentForInput);
}

void X11Backend::refresh_overlay(QWidget* widget) {
  if (!session() || !widget) return;
  // Passes only the common flags and says nothing about input, unlike the two methods above.
  change_flags(widget, OVERLAY, {});
  if (widget->isVisible() && widget->windowHandle()) widget->windowHandle()->raise();
}

bool X11Backend::ensure_on_active_space(QWidget* widget) {
  Session* s = session();
  return s ? raise_if_covered(*s, widget) : false;
}

bool X11Backend::blends_translucency() {
  Session* s = session();
  return s ? s->compositing_manager() : GenericBackend::blends_translucency();
}

void X11Backend::set_window_shape(QWidget* widget, const std::optional<QRegion>& drawn) {
  if (Session* s = session()) set_shape(*s, widget, drawn);
}

bool X11Backend::stack_above(QWidget* upper, QWidget* lower) {
  Session* s = session();
  return s && x11::stack_above(*s, upper, lower);
}

InfoLines X11Backend::window_probe(QWidget* widget) {
  Session* s = session();
  return s ? probe(*s, widget) : GenericBackend::window_probe(widget);
}

std::vector<std::filesystem::path> X11Backend::arena_app_candidates() {
  return arena_install_candidates(config::home_dir(), env("WINEPREFIX"));
}

bool X11Backend::launch_app(const std::filesystem::path& path) {
  // The lambda tells launch_command which programs are on the search path. The size is passed
  // along because a string_view need not end in a NUL.
  const auto command = launch_command(path, config::home_dir(), [](std::string_view program) {
    return !QStandardPaths::findExecutable(
                QString::fromUtf8(program.data(), qsizetype(program.size())))
                .isEmpty();
  });
  if (!command) {
    qCWarning(logging::platform()) << "no Steam, Lutris or Wine found to start the game";
    return false;
  }
  QProcess process;
  process.setProgram(QString::fromStdString(command->program));
  QStringList arguments;
  for (const std::string& a : command->arguments) arguments << QString::fromStdString(a);
  process.setArguments(arguments);
  if (!command->wineprefix.empty()) {
    // Setting an environment replaces the inherited one whole, so the prefix is added to a copy of
    // the system's; otherwise the game would start without PATH or DISPLAY.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("WINEPREFIX", QString::fromStdString(command->wineprefix.string()));
    process.setProcessEnvironment(environment);
  }
  if (!command->working_dir.empty())
    process.setWorkingDirectory(QString::fromStdString(command->working_dir.string()));
  // A detached process would otherwise share this program's streams, and the game's output would
  // mix with its own. The redirections must be set before the start.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  // A detached process does not depend on the QProcess object, so the local one may go out of
  // scope while the game runs.
  if (process.startDetached()) return true;
  qCWarning(logging::platform()) << "could not start" << process.program();
  return false;
}

InfoLines X11Backend::diagnostics() {
  Session* s = session();
  if (!s) return GenericBackend::diagnostics();
  const std::vector<ClientWindow> windows = describe(*s, clients_topmost_first(*s));
  int visible = 0;
  std::string arenaish;
  for (const ClientWindow& w : windows) {
    // Untitled windows are left out of the count as well as the name list, so "windows" can be
    // lower than what the server shows.
    if (!w.visible || w.title.empty()) continue;
    ++visible;
    // Lower-casing makes the test ignore case: "MTGA" matches the first word and "Arena" the
    // second. Several matches are joined with "; ".
    const QString lower = QString::fromStdString(w.title).toLower();
    if (lower.contains(u"mtga") || lower.contains(u"arena"))
      arenaish += (arenaish.empty() ? "" : "; ") + w.title;
  }
  std::string foreground = "none";
  if (const xcb_window_t active = active_window(*s); active != XCB_WINDOW_NONE) {
    // Described separately, so its title is found even if the active window is not among the
    // listed clients. An untitled one is still reported as "none".
    const auto described = describe(*s, {active});
    if (!described.empty() && !described.front().title.empty())
      foreground = described.front().title;
  }
  return {{"display", env("DISPLAY")},
          {"window-manager", window_manager_name(*s)},
          {"composite", s->has_composite() ? "yes" : "no (overlays show in frames)"},
          {"compositing-manager",
           s->compositing_manager() ? "yes" : "none (overlays cut to what they draw)"},
          {"shared-memory", s->has_shm() ? "yes" : "no"},
          {"windows", std::to_string(visible) + " visible"},
          {"arena-ish", arenaish.empty() ? "none" : arenaish},
          {"foreground", foreground}};
}

std::unique_ptr<HotkeyListener> X11Backend::make_hotkey_listener(HotkeyTable always,
                                                                 HotkeyTable arena,
                                                                 HotkeyHandler on_hotkey) {
  // The tables and the handler are moved into whichever listener is built, so each path may use
  // them just once.
  Session* s = session();
  // Key events reach the program only through Qt's own connection.
  if (!s || !s->is_qt())
    return GenericBackend::make_hotkey_listener(std::move(always), std::move(arena),
                                                std::move(on_hotkey));
  return std::make_unique<HotkeyGrabs>(*s, std::move(always), std::move(arena),
                                       std::move(on_hotkey));
}

}  // namespace pellwyn::platform::x11
