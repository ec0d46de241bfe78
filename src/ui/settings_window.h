#pragma once
// The settings sheet: a dimming scrim over the game window and the settings card on top of it.
// Both are windows of their own, so neither inherits the side panel's opacity or click-through.
#include <QString>
#include <QWidget>

#include "ui/overlay_window.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace pellwyn::ui {

class LoginPanel;

// Dims the game window and swallows every click aimed at it.
class Scrim : public OverlayWindow {
  Q_OBJECT

 public:
  // The backend keeps the window out of captures; tests pass their own.
  explicit Scrim(platform::Backend& backend = platform::backend());

 signals:
  void clicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

class SettingsWindow : public OverlayWindow {
  Q_OBJECT

 public:
  // The backend keeps the window out of captures; tests pass their own.
  explicit SettingsWindow(platform::Backend& backend = platform::backend());

  // Load saved values without emitting any change signal.
  void set_controls(int opacity_pct, bool click_through);
  void set_hotkeys(const QString& settings, const QString& draft_data);
  void set_sealed(bool is_sealed);
  void set_account(const QString& email);
  void close_settings();

  // For the orchestrator's wiring and for tests.
  QSlider* opacity_slider() const { return slider_; }
  QLabel* opacity_value() const { return value_; }
  QCheckBox* click_through_box() const { return check_; }
  QLineEdit* settings_key() const { return key_settings_; }
  QLineEdit* draft_data_key() const { return key_draft_; }
  QPushButton* build_deck_button() const { return build_deck_; }
  QPushButton* done_button() const { return done_; }
  LoginPanel* account_row() const { return account_; }

 signals:
  void opacity_changed(int percent);
  void clickthrough_changed(bool enabled);
  void hotkeys_changed(const QString& settings, const QString& draft_data);
  void build_deck_requested();
  void logout_requested();
  void closed();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void on_key_edited();

  QSlider* slider_ = nullptr;
  QLabel* value_ = nullptr;
  QCheckBox* check_ = nullptr;
  QLineEdit* key_settings_ = nullptr;
  QLineEdit* key_draft_ = nullptr;
  QPushButton* build_deck_ = nullptr;
  QPushButton* done_ = nullptr;
  LoginPanel* account_ = nullptr;
};

}  // namespace pellwyn::ui
