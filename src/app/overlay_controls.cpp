/*
 * Creates and removes the tray entry and owns the global hotkeys, turning the player's clicks into
 * signals that the overlay connects to. The tray can be made again after removal, while the
 * hotkeys are made once. To end them, call stop() first and wait() after it; both do nothing if
 * the hotkeys were never started.
 */
#include "app/overlay_controls.h"

#include <QApplication>
#include <QMenu>

namespace pellwyn::app {

OverlayControls::OverlayControls(platform::Backend& backend) : backend_(backend) {}

OverlayControls::~OverlayControls() = default;

void OverlayControls::show_tray(bool always) {
  if (icon_ || !(always || QSystemTrayIcon::isSystemTrayAvailable())) return;
  menu_ = std::make_unique<QMenu>();
  menu_->addAction("Show Pellwyn", this, &OverlayControls::show_requested);
  menu_->addAction("Launch MTG Arena", this, &OverlayControls::launch_requested);
  menu_->addSeparator();
  menu_->addAction("Sign out", this, &OverlayControls::sign_out_requested);
  menu_->addAction("Quit Pellwyn", qApp, &QCoreApplication::quit);
  icon_ = std::make_unique<QSystemTrayIcon>(QApplication::windowIcon());
  icon_->setToolTip("Pellwyn");
  // The icon doesn't take ownership of the menu, so menu_ has to stay alive as long as the icon
  // uses it.
  icon_->setContextMenu(menu_.get());
  connect(icon_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) emit show_requested();
          });
  icon_->show();
}

void OverlayControls::remove_tray() {
  if (!icon_) return;
  icon_->hide();
  // Releasing empties both pointers at once, so show_tray() can build a new entry before the old
  // one is deleted.
  icon_.release()->deleteLater();
  menu_.release()->deleteLater();
}

bool OverlayControls::hint_hidden() {
  if (!icon_) return false;
  if (!hint_shown_) {
    hint_shown_ = true;
    icon_->showMessage("Pellwyn is still running",
                       "You're still signed in. Click the tray icon to bring it back.",
                       QApplication::windowIcon(), TRAY_HINT_MS);
  }
  return true;
}

void OverlayControls::start_hotkeys(const HotkeyLetters& letters,
                                    const std::function<void(GlobalHotkeys&)>& wire) {
  if (hotkeys_) return;
  hotkeys_ = std::make_unique<GlobalHotkeys>(backend_, letters);
  // Connected before start(), so the first key press already has its receivers.
  wire(*hotkeys_);
  hotkeys_->start();
}

void OverlayControls::set_arena_present(bool present) {
  if (hotkeys_) hotkeys_->set_arena_present(present);
}

void OverlayControls::stop() {
  if (hotkeys_) hotkeys_->stop();
}

void OverlayControls::wait() {
  if (hotkeys_) hotkeys_->wait(1000);
}

}  // namespace pellwyn::app
