/*
 * Implements the backend interface with fixed answers that ignore their arguments and keep no
 * state. Queries come back empty or false, and actions do nothing, except that launch_installer()
 * throws.
 */
#include "platform/generic/generic_backend.h"

namespace pellwyn::platform {

namespace {

// Nothing to register: no key ever reaches it.
class NullHotkeyListener : public HotkeyListener {
 public:
  void start() override {}
  void set_arena_present(bool) override {}
  void stop() override {}
  // No thread runs, so a wait succeeds at once, whatever the timeout and even before start().
  bool wait(int) override { return true; }
};

// Returned by value, so a caller can add lines to its copy without changing this one.
const InfoLines UNSUPPORTED = {{"platform", "unsupported"}};

}  // namespace

std::optional<ArenaWindow> GenericBackend::find_arena() { return std::nullopt; }
bool GenericBackend::foreground_is_ours() { return false; }
std::optional<WindowCapture> GenericBackend::capture_window(const ArenaWindow&) {
  return std::nullopt;
}
bool GenericBackend::hide_from_capture(QWidget*) { return false; }
bool GenericBackend::show_in_capture(QWidget*) { return false; }
void GenericBackend::make_clickthrough(QWidget*) {}
void GenericBackend::set_click_through(QWidget*, bool) {}
void GenericBackend::refresh_overlay(QWidget*) {}
InfoLines GenericBackend::window_probe(QWidget*) { return UNSUPPORTED; }
bool GenericBackend::ensure_capture_permission(QWidget*) { return true; }
std::vector<std::filesystem::path> GenericBackend::arena_app_candidates() { return {}; }
bool GenericBackend::launch_app(const std::filesystem::path&) { return false; }
bool GenericBackend::can_install_updates() const { return false; }
// can_install_updates() already answers false; a call made anyway must throw, because a normal
// return tells the caller the update was handed off and it may quit.
void GenericBackend::launch_installer(const std::filesystem::path&) {
  throw OsError("Updating is not supported on this platform.");
}
InfoLines GenericBackend::diagnostics() { return UNSUPPORTED; }
void GenericBackend::claim_app_identity() {}
void GenericBackend::set_dpi_aware() {}
std::unique_ptr<HotkeyListener> GenericBackend::make_hotkey_listener(HotkeyTable, HotkeyTable,
                                                                     HotkeyHandler) {
  // GlobalHotkeys calls its listener without a null test, so an inert object is returned instead
  // of null.
  return std::make_unique<NullHotkeyListener>();
}

}  // namespace pellwyn::platform
