#include "app/overlay_windows.h"

#include <algorithm>

#include "app/vision_worker.h"
#include "arena/window.h"
#include "core/logging.h"
#include "draft/session.h"
#include "platform/backend.h"
#include "platform/space_debug.h"
#include "ui/deck_window.h"
#include "ui/settings_window.h"
#include "ui/side_panel.h"
#include "ui/stamp_overlay.h"

namespace pellwyn::app {

namespace {

QRect rect_of(const platform::ArenaWindow& arena) {
  return QRect(arena.left, arena.top, arena.width, arena.height);
}

}  // namespace

OverlayWindows::OverlayWindows(platform::Backend& backend)
    : backend_(backend),
      panel_(std::make_unique<ui::SidePanel>(backend)),
      stamps_(std::make_unique<ui::StampOverlay>(backend)),
      sheet_(backend),
      screenshot_([this] { return capturable(); }) {
  panel_->hide();
  stamps_->hide();
}

OverlayWindows::~OverlayWindows() = default;

void OverlayWindows::show_panel() {
  panel_wanted_ = true;
  panel_->show();
}

void OverlayWindows::hide_all() {
  panel_wanted_ = false;
  sheet_.close();
  panel_->hide();
  stamps_->hide();
  if (deck_) deck_->hide();
}

void OverlayWindows::follow_game(const std::optional<platform::ArenaWindow>& arena, bool demo,
                                 const std::optional<QPoint>& panel_offset) {
  if (!arena) {
    if (!demo) stamps_->hide();
    panel_->set_always_on_top(false);
    if (panel_wanted_ && panel_->isHidden()) panel_->show();
    return;
  }
  const platform::ArenaWindow& a = *arena;
  if (!(a.focused || demo || arena::foreground_is_ours(backend_))) {
    arena_in_front_ = false;
    stamps_->hide();
    if (forced_visible_)
      panel_->set_always_on_top(false);
    else
      panel_->hide();
    return;
  }
  forced_visible_ = false;
  panel_->set_always_on_top(true);
  place_stamps(rect_of(a));
  const bool stamps_come_up = !stamps_->isVisible() && !stamps_held_for_grab_;
  if (!stamps_held_for_grab_) stamps_->show();
  sheet_.follow(rect_of(a));
  place_panel(a, panel_offset);
  if (panel_wanted_) panel_->show();
  if (!qEnvironmentVariableIsEmpty(platform::SPACE_DEBUG_VARIABLE.data())) {
    if (const auto log = backend_.space_log())
      log(platform::space_tick_line(a, arena_in_front_, panel_wanted_, panel_->isVisible(),
                                    stamps_->isVisible()));
  }
  bool stamps_raised = stamps_come_up;
  if (!arena_in_front_) {
    arena_in_front_ = true;
    backend_.refresh_overlay(panel_.get());
    backend_.refresh_overlay(stamps_.get());
    stamps_raised = true;
  } else {
    backend_.ensure_on_active_space(panel_.get());
    stamps_raised = backend_.ensure_on_active_space(stamps_.get()) || stamps_raised;
  }
  // Checked on every tick, not only after our own raises: whatever restacked the stamps (a
  // window manager, a window made anew), the panel is back above them within a tick.
  if (panel_->isVisible() && !backend_.stack_above(panel_.get(), stamps_.get()) && stamps_raised)
    put_panel_over_stamps();
}

// A window shown or re-ordered comes up over every other. The stamps cover the whole game
// window, the panel included: the panel goes back over them, or the stamps of the cards it lies
// on would hide its rows. It stays under an open settings sheet or deck window.
void OverlayWindows::put_panel_over_stamps() {
  if (!panel_->isVisible()) return;
  // Straight above the stamp window where the system can say so; above everything otherwise.
  if (!backend_.stack_above(panel_.get(), stamps_.get())) panel_->raise();
  backend_.ensure_on_active_space(panel_.get());
}

void OverlayWindows::follow_compositing() {
  const bool blends = backend_.blends_translucency();
  if (blends == desktop_blends_) return;
  desktop_blends_ = blends;
  qCInfo(logging::app()) << (blends ? "a compositing manager runs: overlays drawn translucent"
                                    : "no compositing manager: overlays cut to what they draw");
  std::vector<ui::OverlayWindow*> windows = capturable();
  windows.push_back(&sheet_.scrim());
  for (ui::OverlayWindow* window : windows) window->set_desktop_blends(blends);
}

void OverlayWindows::follow_frame(const QRect& rect) {
  if (rect.width() < MIN_FRAME_SIDE || rect.height() < MIN_FRAME_SIDE) return;
  place_stamps(rect);
}

void OverlayWindows::place_stamps(const QRect& rect) {
  if (stamps_->geometry() != rect) stamps_->setGeometry(rect);
}

void OverlayWindows::place_demo() {
  panel_->setGeometry(80, 80, ui::SidePanel::WIDTH, 720);
  place_stamps(QRect(460, 80, 1280, 720));
  stamps_->show();
}

void OverlayWindows::place_panel(const platform::ArenaWindow& arena,
                                 const std::optional<QPoint>& offset) {
  panel_->set_arena_rect(rect_of(arena));
  if (panel_->dragging()) return;
  const int pw = panel_->width(), ph = panel_->height();
  const int dx = offset ? offset->x() : arena.width - pw - 24;
  const int dy = offset ? offset->y() : 72;
  const int x = std::clamp(arena.left + dx, arena.left, arena.left + std::max(0, arena.width - pw));
  const int y = std::clamp(arena.top + dy, arena.top, arena.top + std::max(0, arena.height - ph));
  panel_->move(x, y);
}

void OverlayWindows::hold_stamps_for_grab() {
  if (!stamps_->isVisible()) return;
  stamps_held_for_grab_ = true;
  stamps_->hide();
}

void OverlayWindows::release_stamps(bool game_present) {
  if (!std::exchange(stamps_held_for_grab_, false)) return;
  // Back only if the tracker still wants them; otherwise its next tick decides. Shown again,
  // the window comes up over every other; it goes straight back under the panel and an open
  // settings sheet or deck window rather than waiting for the tracker.
  if (game_present && arena_in_front_) {
    stamps_->show();
    backend_.ensure_on_active_space(stamps_.get());
    put_panel_over_stamps();
  }
}

void OverlayWindows::hide_to_tray() {
  panel_wanted_ = false;
  forced_visible_ = false;
  panel_->hide();
  stamps_->hide();
}

void OverlayWindows::show_from_tray() {
  panel_wanted_ = true;
  forced_visible_ = true;
  panel_->set_always_on_top(false);
  panel_->show();
  panel_->raise();
}

void OverlayWindows::toggle_visible() { panel_->setVisible(!panel_->isVisible()); }

ui::DeckWindow& OverlayWindows::open_deck(const std::optional<QRect>& game) {
  if (!deck_) deck_ = std::make_unique<ui::DeckWindow>(backend_);
  deck_->set_building();
  deck_->show();
  deck_->raise();
  if (game) deck_->move(game->left() + 40, game->top() + 60);
  return *deck_;
}

void OverlayWindows::show_session(const draft::DraftSession& session, const DraftView& view,
                                  const std::string& size_key) {
  panel_->set_in_draft(view.in_draft);
  panel_->render_session(session);

  std::vector<PackAdvice> advice = session.advice();
  if (advice.empty() || session.locked || !view.pack_on_screen) {
    stamps_->clear_pack();
    return;
  }
  int count = static_cast<int>(session.pack.size());
  if (count == 0) count = static_cast<int>(advice.size());
  std::vector<vision::Slot> rects = view.screen_slots && !view.screen_slots->empty()
                                        ? *view.screen_slots
                                        : layout_.for_window(size_key, count);
  std::optional<std::string> next;
  if (!session.runner_up.empty()) next = session.runner_up;
  const bool pending = session.analyzing && session.grades.empty();
  stamps_->set_pack(std::move(advice), std::move(rects), false, pending,
                    std::max(1, session.num_to_pick), next);
}

std::vector<ui::OverlayWindow*> OverlayWindows::capturable() {
  std::vector<ui::OverlayWindow*> windows{panel_.get(), stamps_.get(), &sheet_.window()};
  if (deck_) windows.push_back(deck_.get());
  return windows;
}

}  // namespace pellwyn::app
