#include "platform/macos/macos_backend.h"

#include <QImage>
#include <QString>

#include "core/config.h"
#include "core/logging.h"
#include "platform/macos/bundle_update.h"
#include "platform/macos/diagnostics.h"
#include "platform/macos/game_install.h"
#include "platform/macos/game_window.h"
#include "platform/macos/hotkeys.h"
#include "platform/macos/processes.h"
#include "platform/macos/system_calls.h"
#include "platform/space_debug.h"

namespace pellwyn::platform::macos {

namespace {

QImage image_of(const Frame& frame) {
  return QImage(frame.rgb.data(), frame.width, frame.height, frame.width * 3, QImage::Format_RGB888)
      .copy();
}

std::string switch_value() {
  return qEnvironmentVariable(SPACE_DEBUG_VARIABLE.data()).toStdString();
}

}  // namespace

// The UI thread's parts (window server, overlay windows) and the vision thread's capturer are
// apart, so that neither thread touches the other's state.
struct MacBackend::Parts {
  QuartzWindowServer server;
  GameWindowFinder finder{server};
  QuartzCapture capture_calls;
  WindowCapturer capturer{capture_calls};
  AppKitWindows cocoa;
  SpaceLog log{switch_value(), config::appdata()};
  OverlayWindows windows{cocoa, log};
};

MacBackend::MacBackend() : parts_(std::make_unique<Parts>()) {}
MacBackend::~MacBackend() = default;

std::optional<ArenaWindow> MacBackend::find_arena() { return parts_->finder.find_arena(); }
bool MacBackend::foreground_is_ours() { return parts_->finder.foreground_is_ours(); }

std::optional<WindowCapture> MacBackend::capture_window(const ArenaWindow& arena) {
  const auto shot = parts_->capturer.capture_window(arena);
  if (!shot) return std::nullopt;
  const ScreenRect& r = shot->rect;
  return WindowCapture{image_of(shot->frame), {r.left, r.top, r.width, r.height}};
}

std::optional<QImage> MacBackend::capture_region(const Rect& rect) {
  const auto frame =
      parts_->capturer.capture_region({rect.left, rect.top, rect.width, rect.height});
  if (!frame) return std::nullopt;
  return image_of(*frame);
}

std::optional<std::string> MacBackend::last_capture_error() const {
  return parts_->capturer.last_error();
}

bool MacBackend::hide_from_capture(QWidget* widget) {
  return parts_->windows.hide_from_capture(widget);
}
bool MacBackend::show_in_capture(QWidget* widget) {
  return parts_->windows.show_in_capture(widget);
}
void MacBackend::make_clickthrough(QWidget* widget) { parts_->windows.make_clickthrough(widget); }
void MacBackend::set_click_through(QWidget* widget, bool enabled) {
  parts_->windows.set_click_through(widget, enabled);
}
void MacBackend::refresh_overlay(QWidget* widget) { parts_->windows.refresh_overlay(widget); }
bool MacBackend::ensure_on_active_space(QWidget* widget) {
  return parts_->windows.ensure_on_active_space(widget);
}
InfoLines MacBackend::window_probe(QWidget* widget) { return parts_->windows.window_probe(widget); }

bool MacBackend::ensure_capture_permission(QWidget* parent) {
  AppKitPermission calls(parent);
  return macos::ensure_capture_permission(calls);
}

std::vector<std::filesystem::path> MacBackend::arena_app_candidates() {
  const auto found = run_output({"/usr/bin/mdfind", std::string(MDFIND_QUERY)},
                                std::chrono::seconds(MDFIND_TIMEOUT_SECONDS));
  return macos::arena_app_candidates(config::home_dir(), found);
}

bool MacBackend::launch_app(const std::filesystem::path& path) {
  if (macos::start_detached(launch_command(path))) return true;
  qCWarning(logging::platform()) << "could not start" << QString::fromStdString(path.string());
  return false;
}

void MacBackend::launch_installer(const std::filesystem::path& path) {
  BundleCalls calls;
  try {
    replace_bundle(calls, path);
  } catch (const UpdatePermissionError& e) {
    throw PermissionDeniedError(e.what());
  } catch (const UpdateError& e) {
    throw OsError(e.what());
  }
}

InfoLines MacBackend::diagnostics() {
  BundleCalls bundle;
  AppKitPermission permission(nullptr);
  DiagnosticFacts facts;
  facts.bundle = bundle_of(bundle.executable());
  facts.macos_version = macos_version_text();
  facts.capture_usable = parts_->capturer.screencapturekit_usable();
  facts.unavailable_reason = parts_->capturer.unavailable_reason();
  return diagnostic_lines(facts, parts_->server, permission, parts_->finder);
}

std::function<void(std::string_view)> MacBackend::space_log() {
  const SpaceLog* log = &parts_->log;
  return [log](std::string_view line) { log->write(line); };
}

std::unique_ptr<HotkeyListener> MacBackend::make_hotkey_listener(HotkeyTable always,
                                                                 HotkeyTable arena,
                                                                 HotkeyHandler on_hotkey) {
  return make_carbon_listener(std::move(always), std::move(arena), std::move(on_hotkey));
}

}  // namespace pellwyn::platform::macos
