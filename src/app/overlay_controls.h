#pragma once
// Threads: UI thread only (the hotkeys' own listener thread is GlobalHotkeys' business).
//
// The ways the player reaches the overlay from outside its windows: the tray entry and the global
// hotkeys. Both report intentions; what they mean is the overlay's wiring.
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>
#include <string>

#include "platform/hotkeys.h"

class QMenu;

namespace pellwyn::platform {
class Backend;
}

namespace pellwyn::app {

inline constexpr int TRAY_HINT_MS = 4000;

class OverlayControls : public QObject {
  Q_OBJECT
 public:
  explicit OverlayControls(platform::Backend& backend);
  ~OverlayControls() override;

  // The tray entry, where the desktop has a tray (or always: tests of its menu).
  void show_tray(bool always);
  // Deleted later: the entry that got here (the menu's "Sign out") may still be emitting.
  void remove_tray();
  QSystemTrayIcon* tray() { return icon_.get(); }
  // Once per run, a word from the tray that the program still runs. False when there is no
  // tray to say it: the caller explains the way back itself.
  bool hint_hidden();

  // Binds the letters once, with `wire` connecting the keys' signals before the listener starts.
  // A registration belongs to the listener thread, which runs for the whole session, so letters
  // changed later bind at the next start.
  void start_hotkeys(const HotkeyLetters& letters, const std::function<void(GlobalHotkeys&)>& wire);
  GlobalHotkeys* hotkeys() { return hotkeys_.get(); }
  void set_arena_present(bool present);
  // Asks the listener to end; wait() then joins it with its own bound.
  void stop();
  void wait();

 signals:
  void show_requested();
  void launch_requested();
  void sign_out_requested();

 private:
  platform::Backend& backend_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  bool hint_shown_ = false;
  std::unique_ptr<GlobalHotkeys> hotkeys_;
};

}  // namespace pellwyn::app
