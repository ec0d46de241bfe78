#pragma once
// Threads: UI thread only.
//
// The settings sheet over the dimmed game: the sheet itself and the scrim that covers the game
// window while it is open, placed together.
#include <QRect>
#include <memory>
#include <optional>

namespace pellwyn::platform {
class Backend;
}
namespace pellwyn::ui {
class Scrim;
class SettingsWindow;
}  // namespace pellwyn::ui

namespace pellwyn::app {

class SettingsSheet {
 public:
  explicit SettingsSheet(platform::Backend& backend);
  ~SettingsSheet();

  // Over the game window, centred across and a third of the free height down; without one,
  // centred on the screen and without a scrim. The sheet's controls are set by the caller first.
  void open(const std::optional<QRect>& game);
  void close();
  bool is_open() const { return open_; }
  // Keeps the scrim on a game window that moves while the sheet is open.
  void follow(const QRect& game);

  ui::SettingsWindow& window() { return *window_; }
  ui::Scrim& scrim() { return *scrim_; }

 private:
  std::unique_ptr<ui::Scrim> scrim_;
  std::unique_ptr<ui::SettingsWindow> window_;
  bool open_ = false;
};

}  // namespace pellwyn::app
