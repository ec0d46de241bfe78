#pragma once
// The always-on-top card beside the game. The shell owns the window, its layout, the header,
// minimising, dragging, the landing state while the game is not running and the choice of view;
// each part of a draft's content is a widget of its own that renders one typed value: the lane
// chips, the call, the pack's rows, the TABLE view and the DECK view. UI thread only.
#include <QRect>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/models.h"
#include "draft/advice.h"
#include "ui/overlay_window.h"

class QFrame;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pellwyn::draft {
class DraftSession;
}

namespace pellwyn::ui {

class CallBox;
class LaneChips;
class PackRows;
class PoolView;
class TableView;

// What the panel reads of a draft session, field for field; `render_session` fills it from the
// live session so the drawing code depends on nothing but these values.
struct PanelSession {
  struct Grade {
    std::string grade;
    std::string reason;
  };
  bool locked = false;
  std::string locked_reason;
  bool completed = false;
  size_t pool_size = 0;
  size_t pack_size = 0;
  int pack_number = 0;
  int pick_number = 0;
  int num_to_pick = 1;
  bool analyzing = false;
  std::map<std::string, Grade> grades;  // lower-case card name
  std::string best_pick, second_pick, runner_up;
  std::string ai_summary, ai_warning, analyze_error;
  bool service_unreachable = false;
  std::vector<std::string> colors_open;
  draft::LaneRead lane;
  draft::TableRead table;
  draft::PoolRead pool_read;
  std::vector<PackAdvice> advice;
};

PanelSession panel_session(const draft::DraftSession& session);

enum class PanelView { Pack, Table, Deck };

// Whether the game is running and, when it is not, whether it is installed (the landing state
// offers to launch it only then).
struct GameState {
  bool running = true;
  bool installed = true;
  bool operator==(const GameState&) const = default;
};

class SidePanel : public OverlayWindow {
  Q_OBJECT

 public:
  static constexpr int WIDTH = 320;

  // The shell's own widgets; the draft content lives in the parts below.
  struct Widgets {
    QWidget* card = nullptr;
    QLabel* brand = nullptr;
    QPushButton* min_btn = nullptr;
    QPushButton* close_btn = nullptr;
    QWidget* body = nullptr;
    QLabel* state = nullptr;  // also the orchestrator's `subtitle`
    QWidget* tabs_host = nullptr;
    std::vector<QLabel*> tabs;  // PACK, TABLE, DECK
    QWidget* empty = nullptr;
    QLabel* empty_title = nullptr;
    QLabel* empty_body = nullptr;
    QPushButton* launch_btn = nullptr;
    QLabel* warn = nullptr;
    QWidget* plan = nullptr;
    QFrame* hole_cell = nullptr;
    QFrame* watch_cell = nullptr;
    QLabel* hole = nullptr;
    QLabel* watch = nullptr;
    QPushButton* build_btn = nullptr;
    QLabel* hint = nullptr;
  };

  // The backend keeps the window out of captures; tests pass their own.
  explicit SidePanel(platform::Backend& backend = platform::backend());

  const Widgets& widgets() const { return w_; }
  LaneChips* chips() const { return chips_; }
  CallBox* call() const { return call_; }
  PackRows* pack_rows() const { return pack_rows_; }
  TableView* table_view() const { return table_view_; }
  PoolView* pool_view() const { return pool_view_; }

  QLabel* subtitle() const { return w_.state; }
  // A one-line notice in the subtitle's place, until the next render.
  void show_notice(const QString& text);
  bool minimised() const { return minimised_; }
  const GameState& game() const { return game_; }
  bool always_on_top() const { return on_top_; }
  PanelView view() const { return view_; }
  bool in_draft() const { return in_draft_; }
  bool plan_has_content() const { return plan_has_content_; }

  // Called on every tracker tick; acts only when the state changes.
  void set_game_state(GameState state);
  // The game window for clamping drags; nullopt disables clamping.
  void set_arena_rect(std::optional<QRect> rect);
  // Switching re-creates the native window; a visible panel is shown again, a hidden one stays.
  void set_always_on_top(bool on_top);
  void apply_clickthrough(bool enabled);
  void toggle_minimised();

  void set_in_draft(bool active);
  // Redraws everything from the session; the status text only triggers the redraw.
  void render_session(const draft::DraftSession& session, const QString& extra_status = {});
  void render(const PanelSession& session);
  // pack -> table -> deck -> pack.
  void cycle_view();
  QStringList chip_texts() const;

 signals:
  void hide_requested();
  void launch_arena_requested();
  void build_requested();
  void set_override(const QString& set_code, const QString& format);

 private:
  void build_header(QVBoxLayout* card_layout);
  void build_body(QVBoxLayout* card_layout);
  void build_landing(QVBoxLayout* body_layout);
  void build_plan(QVBoxLayout* body_layout);
  void refresh_landing();
  void fit_height();
  int wanted_height() const;

  // Rendering (side_panel_render.cpp).
  void show_quiet(const QString& state, const QString& label, const QString& text);
  void reset_views();
  void render_plan(const PanelSession& s, bool waiting);
  void hide_plan_and_warning();
  void apply_view();

  Widgets w_;
  LaneChips* chips_ = nullptr;
  CallBox* call_ = nullptr;
  PackRows* pack_rows_ = nullptr;
  TableView* table_view_ = nullptr;
  PoolView* pool_view_ = nullptr;

  std::optional<QRect> arena_rect_;
  bool minimised_ = false;
  GameState game_;
  bool on_top_ = true;
  PanelView view_ = PanelView::Pack;
  bool in_draft_ = false;
  bool plan_has_content_ = false;
};

}  // namespace pellwyn::ui
