#pragma once
// The macOS backend: the adapter between the rules in this folder and Cocoa, CoreGraphics,
// ScreenCaptureKit and Carbon. It holds no decision of its own; every call it makes is one the
// rules asked for.
#include <memory>

#include "platform/backend.h"

namespace pellwyn::platform::macos {

class MacBackend : public Backend {
 public:
  MacBackend();
  ~MacBackend() override;
  std::optional<ArenaWindow> find_arena() override;
  bool foreground_is_ours() override;
  std::optional<WindowCapture> capture_window(const ArenaWindow& arena) override;
  bool offers_capture_region() const override { return true; }
  std::optional<QImage> capture_region(const Rect& rect) override;
  std::optional<std::string> last_capture_error() const override;
  bool hide_from_capture(QWidget* widget) override;
  bool show_in_capture(QWidget* widget) override;
  void make_clickthrough(QWidget* widget) override;
  void set_click_through(QWidget* widget, bool enabled) override;
  void refresh_overlay(QWidget* widget) override;
  bool ensure_on_active_space(QWidget* widget) override;
  InfoLines window_probe(QWidget* widget) override;
  bool ensure_capture_permission(QWidget* parent) override;
  std::vector<std::filesystem::path> arena_app_candidates() override;
  bool launch_app(const std::filesystem::path& path) override;
  bool can_install_updates() const override { return true; }
  void launch_installer(const std::filesystem::path& path) override;
  InfoLines diagnostics() override;
  void claim_app_identity() override {}  // the bundle identifier in Info.plist already does it
  void set_dpi_aware() override {}       // Cocoa scales for Retina and Qt follows it
  std::function<void(std::string_view)> space_log() override;
  std::unique_ptr<HotkeyListener> make_hotkey_listener(HotkeyTable always, HotkeyTable arena,
                                                       HotkeyHandler on_hotkey) override;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace pellwyn::platform::macos
