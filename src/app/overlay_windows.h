#pragma once
// Threads: UI thread only.
//
// The overlay's windows and where they go: the side panel, the grade stamps over the game, the
// settings sheet, the deck window and the screenshot window. They follow the game window the
// tracker finds, stay stacked panel over stamps, and follow the desktop's compositing.
#include <QRect>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/screenshot_window.h"
#include "app/settings_sheet.h"
#include "app/stored_layout.h"
#include "platform/arena_window.h"
#include "vision/layout.h"

namespace pellwyn::draft {
class DraftSession;
}
namespace pellwyn::platform {
class Backend;
}
namespace pellwyn::ui {
class DeckWindow;
class OverlayWindow;
class SidePanel;
class StampOverlay;
}  // namespace pellwyn::ui

namespace pellwyn::app {

// What the panel and the stamps show of the draft.
struct DraftView {
  bool in_draft = false;
  bool pack_on_screen = false;
  // The rectangles the screen was read at; empty: the stored layout for the window size.
  const std::vector<vision::Slot>* screen_slots = nullptr;
};

class OverlayWindows {
 public:
  explicit OverlayWindows(platform::Backend& backend);
  ~OverlayWindows();

  ui::SidePanel& panel() { return *panel_; }
  ui::StampOverlay& stamps() { return *stamps_; }
  SettingsSheet& sheet() { return sheet_; }
  ScreenshotWindow& screenshot() { return screenshot_; }
  ui::DeckWindow* deck() { return deck_.get(); }

  void show_panel();
  // The overlay hidden: every window down, the panel no longer wanted.
  void hide_all();
  // The game window (or none) of this tick. `panel_offset` is the player's saved place for the
  // panel relative to the game window; none: the top right corner.
  void follow_game(const std::optional<platform::ArenaWindow>& arena, bool demo,
                   const std::optional<QPoint>& panel_offset);
  // Overlay windows cut themselves to what they draw without a compositing manager; a user may
  // switch compositing while the overlay runs.
  void follow_compositing();
  // The rectangle the vision loop took its frame from: it closes the gap between tracker ticks
  // when the game window moves mid-pick. A sliver is a broken capture and is ignored.
  void follow_frame(const QRect& rect);
  // The demo's fixed places, without a game window.
  void place_demo();

  // The stamps off the screen while a frame is taken, and back afterwards if the game window is
  // still there and in front.
  void hold_stamps_for_grab();
  void release_stamps(bool game_present);

  // Closing the panel hides it and the stamps until the player brings it back.
  void hide_to_tray();
  // Visible as an ordinary window even while another application is in front, until the game
  // comes to the front again.
  void show_from_tray();
  // Only the panel's visibility flips; the tracker applies its own rule at its next tick.
  void toggle_visible();

  ui::DeckWindow& open_deck(const std::optional<QRect>& game);
  void show_session(const draft::DraftSession& session, const DraftView& view,
                    const std::string& size_key);
  // The windows the screenshot switch lets into captures and keeps out again.
  std::vector<ui::OverlayWindow*> capturable();

 private:
  void place_stamps(const QRect& rect);
  void place_panel(const platform::ArenaWindow& arena, const std::optional<QPoint>& offset);
  void put_panel_over_stamps();

  platform::Backend& backend_;
  std::unique_ptr<ui::SidePanel> panel_;
  std::unique_ptr<ui::StampOverlay> stamps_;
  SettingsSheet sheet_;
  std::unique_ptr<ui::DeckWindow> deck_;
  ScreenshotWindow screenshot_;
  StoredLayout layout_;
  bool panel_wanted_ = false;
  bool forced_visible_ = false;
  bool arena_in_front_ = false;
  bool stamps_held_for_grab_ = false;
  bool desktop_blends_ = true;  // what the overlay windows were last told
};

}  // namespace pellwyn::app
