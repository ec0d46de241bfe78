#pragma once
// The Windows backend: the Qt side of the Win32 code in this folder. It turns a widget into its
// window handle, the plain frames into QImages and the refusals into the errors callers expect;
// everything that asks Windows something lives in the Qt-free files beside it.
#include <chrono>
#include <filesystem>
#include <vector>

#include "platform/backend.h"
#include "platform/background_lookup.h"

namespace pellwyn::platform::windows_backend {

class WindowsBackend : public Backend {
 public:
  WindowsBackend();
  std::optional<ArenaWindow> find_arena() override;
  bool foreground_is_ours() override;
  std::optional<WindowCapture> capture_window(const ArenaWindow& arena) override;
  bool offers_capture_region() const override;
  std::optional<QImage> capture_region(const Rect& rect) override;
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

 private:
  // The overlay asks every few seconds, from the UI thread, whether the game is installed; the
  // folders and registry values behind the answer are looked at on a thread of their own.
  static constexpr auto INSTALL_LOOKUP_INTERVAL = std::chrono::seconds(3);
  BackgroundLookup<std::vector<std::filesystem::path>> install_locations_;
};

}  // namespace pellwyn::platform::windows_backend
