// What the overlay's controls do: the settings sheet and its switches, the hotkeys, the tray,
// closing the panel and launching the game.
#include <QMessageBox>
#include <cmath>

#include "app/game_tracker.h"
#include "app/overlay_app.h"
#include "app/overlay_controls.h"
#include "app/overlay_windows.h"
#include "arena/launch.h"
#include "core/logging.h"
#include "draft/session.h"
#include "ui/settings_window.h"
#include "ui/side_panel.h"

namespace pellwyn::app {

// Call this once, after windows_ and controls_ exist: it dereferences both, and Qt keeps a second
// connection beside the first, so one sign-out click would then run logout() twice. Deck, sign-out
// and launch requests each come from two places and end in one slot, so a change to
// build_ai_deck(), logout() or launch_arena() reaches both.
void OverlayApp::wire_windows() {
  ui::SidePanel* panel = &windows_->panel();
  connect(panel, &ui::SidePanel::build_requested, this, &OverlayApp::build_ai_deck);
  connect(panel, &ui::SidePanel::set_override, this, &OverlayApp::override_set);
  connect(panel, &ui::SidePanel::hide_requested, this, &OverlayApp::hide_to_tray);
  connect(panel, &ui::SidePanel::launch_arena_requested, this, &OverlayApp::launch_arena);
  connect(panel, &ui::SidePanel::moved, this, &OverlayApp::on_panel_moved);

  ui::SettingsWindow* sheet = &windows_->sheet().window();
  // The scrim's click and the sheet's own closed signal share this path, so SettingsSheet::close()
  // runs whichever one the player used.
  auto close = [this] { windows_->sheet().close(); };
  connect(&windows_->sheet().scrim(), &ui::Scrim::clicked, this, close);
  connect(sheet, &ui::SettingsWindow::closed, this, close);
  connect(sheet, &ui::SettingsWindow::build_deck_requested, this, &OverlayApp::build_ai_deck);
  connect(sheet, &ui::SettingsWindow::logout_requested, this, &OverlayApp::logout);
  connect(sheet, &ui::SettingsWindow::opacity_changed, this, &OverlayApp::on_opacity);
  connect(sheet, &ui::SettingsWindow::clickthrough_changed, this, &OverlayApp::on_clickthrough);
  connect(sheet, &ui::SettingsWindow::hotkeys_changed, this, &OverlayApp::save_hotkeys);

  connect(controls_.get(), &OverlayControls::show_requested, this,
          [this] { windows_->show_from_tray(); });
  connect(controls_.get(), &OverlayControls::launch_requested, this, &OverlayApp::launch_arena);
  connect(controls_.get(), &OverlayControls::sign_out_requested, this, &OverlayApp::logout);
}

void OverlayApp::start_hotkeys() {
  const HotkeyLetters letters = {{OPEN_SETTINGS, config_.key_settings()},
                                 {DRAFT_DATA, config_.key_draft_data()},
                                 {SCREENSHOT, config_.key_screenshot()}};
  // The callback runs inside controls_->start_hotkeys(), ahead of the listener's start, so no key
  // press can arrive before its connection is made. It isn't called when the hotkeys already
  // exist.
  controls_->start_hotkeys(letters, [this](GlobalHotkeys& keys) {
    // The key flips the stored value and then takes the same route as the sheet's switch, so the
    // panel, config_ and the saved file change together.
    connect(&keys, &GlobalHotkeys::toggle_clickthrough, this,
            [this] { on_clickthrough(!config_.click_through()); });
    connect(&keys, &GlobalHotkeys::toggle_visible, this, [this] { windows_->toggle_visible(); });
    connect(&keys, &GlobalHotkeys::open_settings, this, &OverlayApp::toggle_settings);
    connect(&keys, &GlobalHotkeys::draft_data, this, [this] { windows_->panel().cycle_view(); });
    connect(&keys, &GlobalHotkeys::screenshot, this,
            [this] { windows_->screenshot().open(screenshot_window_ms()); });
  });
}

int OverlayApp::screenshot_window_ms() const {
  // Rounded, not truncated, so a product that lands just under a whole number doesn't lose one;
  // 2.5 seconds gives 2500.
  return static_cast<int>(std::lround(config_.screenshot_seconds() * 1000));
}

std::optional<QRect> OverlayApp::game_rect() const {
  const auto& arena = tracker_->arena();
  if (!arena) return std::nullopt;
  return QRect(arena->left, arena->top, arena->width, arena->height);
}

// Without options_.ask this blocks in the box's own event loop, where timers and signals are still
// delivered, so the overlay's state may have changed by the time it returns.
int OverlayApp::ask(QMessageBox& box) { return options_.ask ? options_.ask(box) : box.exec(); }

void OverlayApp::save() {
  // A failed write is only logged: the change stays in config_ for this run, and the next save()
  // passes it on again.
  if (!save_settings(config_)) qCWarning(logging::app()) << "config.json could not be written";
}

// One key opens and closes the sheet: with click-through on, the key is the only way in, and a
// different key to get out would be a trap of its own.
void OverlayApp::toggle_settings() {
  SettingsSheet& sheet = windows_->sheet();
  if (sheet.is_open()) {
    sheet.close();
    return;
  }
  // The sheet is filled from config_ at each opening, because the hotkey can change click-through
  // without going through the sheet. The opacity is rounded since 0.29 * 100 is 28.999999999999996
  // in doubles, and a plain cast would show 28.
  settings().set_controls(static_cast<int>(std::lround(config_.panel_opacity() * 100)),
                          config_.click_through());
  settings().set_sealed(session_->format == "Sealed" || session_->format == "TradSealed");
  if (!session_->account_email.empty())
    settings().set_account(QString::fromStdString(session_->account_email));
  sheet.open(game_rect());
}

void OverlayApp::on_opacity(int percent) {
  // The sheet speaks in percent, the config and Qt in a fraction: 85 becomes 0.85.
  config_.set_panel_opacity(percent / 100.0);
  panel().setWindowOpacity(percent / 100.0);
  save();
}

void OverlayApp::on_clickthrough(bool enabled) {
  config_.set_click_through(enabled);
  panel().apply_clickthrough(enabled);
  save();
}

// A registration belongs to the thread that made it, and that thread runs for the whole session:
// the new letters are saved now and bind at the next start.
void OverlayApp::save_hotkeys(const QString& settings_letter, const QString& draft_letter) {
  config_.set_hotkeys(settings_letter.toStdString(), draft_letter.toStdString());
  save();
}

void OverlayApp::on_panel_moved() {
  const auto& arena = tracker_->arena();
  // The offset is measured from the game's top left corner: a panel at x 1500 with the game at x
  // 100 stores 1400. With no game there is no origin, so the stored offset stays as it was.
  if (!arena) return;
  config_.set_panel_offset(panel().x() - arena->left, panel().y() - arena->top);
  save();
}

void OverlayApp::hide_to_tray() {
  windows_->hide_to_tray();
  // True whenever a tray entry exists, even if its hint was shown earlier, so the box below
  // appears only without one.
  if (controls_->hint_hidden()) return;
  QMessageBox box(QMessageBox::Information, "Pellwyn hidden",
                  "Pellwyn is hidden and you're still signed in.\n"
                  "This desktop has no system tray, so reopen Pellwyn to bring it back.",
                  QMessageBox::Ok);
  ask(box);
}

void OverlayApp::launch_arena() {
  if (arena::launch_arena(*options_.backend)) {
    on_status("Starting MTG Arena\u2026");
    return;
  }
  QMessageBox box(QMessageBox::Information, "MTG Arena not found",
                  QString("Pellwyn couldn't find MTG Arena on this computer.\n\n"
                          "Start Arena yourself and Pellwyn will pick it up automatically. If "
                          "Arena is installed somewhere unusual, set PELLWYN_ARENA_EXE to its %1 "
                          "and restart Pellwyn.")
                      .arg(QString::fromUtf8(arena::EXE_NAME.data(),
                                             static_cast<qsizetype>(arena::EXE_NAME.size()))),
                  QMessageBox::Ok);
  ask(box);
}

}  // namespace pellwyn::app
