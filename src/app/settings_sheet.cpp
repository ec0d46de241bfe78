/*
 * Places the settings window and its scrim together and shows or hides them as a pair. open()
 * picks the position once; follow() afterwards moves only the scrim, so the sheet stays where it
 * was opened.
 */
#include "app/settings_sheet.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "ui/settings_window.h"

namespace pellwyn::app {

SettingsSheet::SettingsSheet(platform::Backend& backend)
    : scrim_(std::make_unique<ui::Scrim>(backend)),
      window_(std::make_unique<ui::SettingsWindow>(backend)) {}

SettingsSheet::~SettingsSheet() = default;

void SettingsSheet::open(const std::optional<QRect>& game) {
  open_ = true;
  // The size has to be settled first, since the placement below is worked out from it.
  window_->adjustSize();
  const QSize sheet = window_->size();
  if (game) {
    scrim_->setGeometry(*game);
    scrim_->show();
    scrim_->raise();
    // A sheet larger than the game gets offset 0, so its top left corner stays inside. With a game
    // 900 high and a sheet 600 high it sits 100 down.
    window_->move(game->left() + std::max(0, (game->width() - sheet.width()) / 2),
                  game->top() + std::max(0, (game->height() - sheet.height()) / 3));
  } else {
    // An earlier open() over a game may have left the scrim showing.
    scrim_->hide();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 720);
    window_->move(area.center() - QPoint(sheet.width() / 2, sheet.height() / 2));
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
  window_->setFocus();
}

void SettingsSheet::close() {
  open_ = false;
  window_->hide();
  scrim_->hide();
}

void SettingsSheet::follow(const QRect& game) {
  if (open_) scrim_->setGeometry(game);
}

}  // namespace pellwyn::app
