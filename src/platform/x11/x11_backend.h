#pragma once
// The Linux desktop backend, for X servers (and XWayland). Games run here under Wine or Proton,
// whose windows are ordinary X windows: found by title and class, read through Composite, with
// the overlay windows kept out of the window manager's hands so that they stay above the game
// and let clicks through. Whenever there is no X display to talk to (Qt on the offscreen or a
// Wayland platform) every X operation falls back to the generic backend's neutral answer.
#include <memory>

#include "platform/generic/generic_backend.h"

namespace pellwyn::platform::x11 {

class FrameReader;

class X11Backend : public GenericBackend {
 public:
  X11Backend();
  ~X11Backend() override;

  std::optional<ArenaWindow> find_arena() override;
  bool foreground_is_ours() override;
  std::optional<WindowCapture> capture_window(const ArenaWindow& arena) override;
  bool offers_capture_region() const override;
  std::optional<QImage> capture_region(const Rect& rect) override;
  // True when the program's own frames come from the game window alone (Composite): other
  // programs' screenshots of an X screen always show the overlay.
  bool hide_from_capture(QWidget* widget) override;
  bool show_in_capture(QWidget* widget) override;
  void make_clickthrough(QWidget* widget) override;
  void set_click_through(QWidget* widget, bool enabled) override;
  void refresh_overlay(QWidget* widget) override;
  bool ensure_on_active_space(QWidget* widget) override;
  InfoLines window_probe(QWidget* widget) override;
  bool blends_translucency() override;
  void set_window_shape(QWidget* widget, const std::optional<QRegion>& drawn) override;
  bool stack_above(QWidget* upper, QWidget* lower) override;
  std::vector<std::filesystem::path> arena_app_candidates() override;
  bool launch_app(const std::filesystem::path& path) override;
  InfoLines diagnostics() override;
  std::unique_ptr<HotkeyListener> make_hotkey_listener(HotkeyTable always, HotkeyTable arena,
                                                       HotkeyHandler on_hotkey) override;

 private:
  FrameReader* reader();
  // Touched by the vision thread only.
  std::unique_ptr<FrameReader> reader_;
};

}  // namespace pellwyn::platform::x11
