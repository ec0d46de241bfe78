#pragma once
// The Windows backend: the Qt side of the Win32 code in this folder. It turns a widget into its
// window handle, the plain frames into QImages and the refusals into the errors callers expect;
// everything that asks Windows something lives in the Qt-free files beside it.
#include "platform/backend.h"

namespace pellwyn::platform::windows_backend {

class WindowsBackend : public Backend {
 public:
  std::optional<ArenaWindow> find_arena() override;
  bool foreground_is_ours() override;
  std::optional<WindowCapture> capture_window(const ArenaWindow& arena) override;
  bool hide_from_capture(QWidget* widget) override;
  bool show_in_capture(QWidget* widget) override;
  void make_clickthrough(QWidget* widget) override;
  void set_click_through(QWidget* widget, bool enabled) override;
  void refresh_overlay(QWidget* widget) override;
  InfoLines window_probe(QWidget* widget) override;
  bool ensure_capture_permission(QWidget* parent) override;
  std::vector<std::filesystem::path> arena_app_candidates() override;
  bool launch_app(const std::filesystem::path& path) override;
  bool can_install_updates() const override;
  void launch_installer(const std::filesystem::path& path) override;
  InfoLines diagnostics() override;
  void claim_app_identity() override;
  void set_dpi_aware() override;
  std::unique_ptr<HotkeyListener> make_hotkey_listener(HotkeyTable always, HotkeyTable arena,
                                                       HotkeyHandler on_hotkey) override;
};

}  // namespace pellwyn::platform::windows_backend
