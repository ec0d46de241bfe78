/*
 * Passes backend calls on to the Win32 functions and converts what goes in and comes out. Widgets
 * become window handles, captured frames become images that own their pixels, and an installer's
 * refusal becomes an exception. The one piece of state kept here is the install lookup, which the
 * constructor starts and arena_app_candidates reads.
 */
#include "platform/windows/windows_backend.h"

#include <QGuiApplication>
#include <QString>
#include <QWidget>

#include "core/config.h"
#include "core/logging.h"
#include "platform/windows/game_window.h"
#include "platform/windows/hotkey_thread.h"
#include "platform/windows/install_locations.h"
#include "platform/windows/overlay_styles.h"
#include "platform/windows/process_start.h"
#include "platform/windows/window_capture.h"

namespace pellwyn::platform::windows_backend {

namespace {

// A null widget becomes a null handle, which the overlay functions ignore or answer with false.
// winId() creates the native window if the widget has none yet.
HWND hwnd_of(QWidget* widget) { return widget ? reinterpret_cast<HWND>(widget->winId()) : nullptr; }

// The service's website as the permission message names it: the production address's host.
std::string website_host() {
  std::string host = config::PRODUCTION_API;
  if (const auto scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
  if (const auto path = host.find('/'); path != std::string::npos) host.erase(path);
  return host;
}

windows::HotkeyKeys keys_of(const HotkeyTable& table) {
  windows::HotkeyKeys keys;
  for (const auto& [id, binding] : table) keys[id] = {binding.modifiers, binding.key};
  return keys;
}

// Puts the hotkey thread behind the listener interface. Both tables are converted once, at
// construction; after that only the arena's presence can be changed through this class.
class WindowsHotkeys : public HotkeyListener {
 public:
  WindowsHotkeys(const HotkeyTable& always, const HotkeyTable& arena, HotkeyHandler on_hotkey)
      : thread_(keys_of(always), keys_of(arena), std::move(on_hotkey)) {}
  void start() override { thread_.start(); }
  void set_arena_present(bool present) override { thread_.set_arena_present(present); }
  void stop() override { thread_.stop(); }
  bool wait(int ms) override { return thread_.wait(ms); }

 private:
  windows::HotkeyThread thread_;
};

}  // namespace

std::optional<ArenaWindow> WindowsBackend::find_arena() {
  const auto found = windows::find_arena();
  if (!found) return std::nullopt;
  // The handle travels as a plain 64-bit integer, so code outside this folder needs no Win32 type;
  // capture_window casts it back by the same steps in reverse.
  return ArenaWindow{static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(found->hwnd)),
                     found->left,
                     found->top,
                     found->width,
                     found->height,
                     found->focused,
                     found->title};
}

bool WindowsBackend::foreground_is_ours() { return windows::foreground_is_ours(); }

std::optional<WindowCapture> WindowsBackend::capture_window(const ArenaWindow& arena) {
  const auto frame =
      windows::capture_window(reinterpret_cast<HWND>(static_cast<std::intptr_t>(arena.hwnd)));
  if (!frame) return std::nullopt;
  // The row length is given because QImage otherwise expects rows padded to four bytes: at width
  // 101 a packed row has 303 bytes, not 304.
  const QImage image(frame->rgb.data(), frame->width, frame->height, frame->width * 3,
                     QImage::Format_RGB888);
  // The image only borrows the frame's pixels, which end with this function, so a deep copy is
  // returned. The rectangle is the frame's own, since the window may have moved since it was found
  // and the capture may be just its client area.
  return WindowCapture{image.copy(), {frame->left, frame->top, frame->width, frame->height}};
}

// The screen's device context serves the vision thread directly; Qt's screens belong to the UI
// thread, which deletes them when a monitor goes.
bool WindowsBackend::offers_capture_region() const { return true; }

std::optional<QImage> WindowsBackend::capture_region(const Rect& rect) {
  const auto frame = windows::capture_screen_region(rect.left, rect.top, rect.width, rect.height);
  if (!frame) return std::nullopt;
  const QImage image(frame->rgb.data(), frame->width, frame->height, frame->width * 3,
                     QImage::Format_RGB888);
  // Copied for the same reason as in capture_window: the pixels belong to the local frame.
  return image.copy();
}

bool WindowsBackend::hide_from_capture(QWidget* widget) {
  // False for a null widget as well as for a refusal by the system.
  return windows::exclude_from_capture(hwnd_of(widget), true);
}

bool WindowsBackend::show_in_capture(QWidget* widget) {
  return windows::exclude_from_capture(hwnd_of(widget), false);
}

void WindowsBackend::make_clickthrough(QWidget* widget) {
  windows::make_clickthrough(hwnd_of(widget));
}

void WindowsBackend::set_click_through(QWidget* widget, bool enabled) {
  windows::set_click_through(hwnd_of(widget), enabled);
}

// A topmost window stays above without being re-ordered, and there are no Spaces to leave.
void WindowsBackend::refresh_overlay(QWidget*) {}

InfoLines WindowsBackend::window_probe(QWidget* widget) {
  return {{"qpa", QGuiApplication::platformName().toStdString()},
          {"hwnd", std::to_string(widget ? widget->winId() : 0)}};
}

// Windows lets any program read the screen.
bool WindowsBackend::ensure_capture_permission(QWidget*) { return true; }

WindowsBackend::WindowsBackend()
    : install_locations_(windows::present_install_candidates, INSTALL_LOOKUP_INTERVAL) {
  // Looked up from the start, so that the first question already finds an answer.
  install_locations_.refresh();
}

// Only the folders that existed when last looked at: never blocks, and is empty until the first
// lookup has ended.
std::vector<std::filesystem::path> WindowsBackend::arena_app_candidates() {
  return install_locations_.current();
}

bool WindowsBackend::launch_app(const std::filesystem::path& path) {
  if (windows::launch_app(path)) return true;
  // A failed start is logged here and also returned, so the caller still has to handle it.
  qCWarning(logging::platform()) << "could not start" << QString::fromStdWString(path.wstring());
  return false;
}

// The installer is signed and started with elevation (windows::launch_installer).
bool WindowsBackend::can_install_updates() const { return true; }

// Turns the outcome into a normal return or one of two exceptions. A shell result of 42 returns, 5
// (access denied) throws PermissionDeniedError, and 2 throws OsError; both carry the message meant
// for the user.
void WindowsBackend::launch_installer(const std::filesystem::path& path) {
  const auto refusal =
      windows::launch_installer(path, website_host(), windows::real_shell_execute());
  // Returning means the installer was handed to the system, not that it has finished.
  if (!refusal) return;
  if (refusal->permission) throw PermissionDeniedError(refusal->message);
  throw OsError(refusal->message);
}

InfoLines WindowsBackend::diagnostics() { return windows::window_diagnostics(); }

void WindowsBackend::claim_app_identity() { windows::claim_app_identity(); }

void WindowsBackend::set_dpi_aware() { windows::set_dpi_aware(); }

std::unique_ptr<HotkeyListener> WindowsBackend::make_hotkey_listener(HotkeyTable always,
                                                                     HotkeyTable arena,
                                                                     HotkeyHandler on_hotkey) {
  // The listener is returned unstarted; the caller calls start(). The tables are only read for
  // conversion, while the handler is moved along to the thread.
  return std::make_unique<WindowsHotkeys>(always, arena, std::move(on_hotkey));
}

}  // namespace pellwyn::platform::windows_backend
