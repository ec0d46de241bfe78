#pragma once
// The always-on-top card beside the game: brand and buttons, the landing state while the game is
// not running, and everything a draft shows (state line, lane chips, the call, the pack's rows
// with grades, warning, HOLE / WATCH, and the TABLE and DECK views). UI thread only.
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/models.h"

class QBoxLayout;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace pellwyn::draft {
class DraftSession;
}

namespace pellwyn::ui {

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
  std::vector<std::string> colors_open;
  Json lane = Json::object();
  Json table = Json::object();
  Json pool_read = Json::object();
  std::vector<PackAdvice> advice;
};

PanelSession panel_session(const draft::DraftSession& session);

class SidePanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int WIDTH = 320;

  // The widgets the orchestrator and tests look at; all owned by the panel.
  struct Widgets {
    QWidget* card = nullptr;
    QLabel* brand = nullptr;
    QPushButton* min_btn = nullptr;
    QPushButton* close_btn = nullptr;
    QWidget* body = nullptr;
    QLabel* state = nullptr;  // also the orchestrator's `subtitle`
    QWidget* chips_host = nullptr;
    QWidget* tabs_host = nullptr;
    std::vector<QLabel*> tabs;  // PACK, TABLE, DECK
    QWidget* table_view = nullptr;
    QLabel* table_head = nullptr;
    QWidget* table_rows_host = nullptr;
    QLabel* table_note = nullptr;
    QWidget* deck_view = nullptr;
    QWidget* deck_stats_host = nullptr;
    QLabel* deck_curve = nullptr;
    QLabel* deck_short = nullptr;
    QWidget* empty = nullptr;
    QLabel* empty_title = nullptr;
    QLabel* empty_body = nullptr;
    QPushButton* launch_btn = nullptr;
    QFrame* explain_box = nullptr;
    QLabel* call_label = nullptr;
    QLabel* call_name = nullptr;
    QWidget* call_grade_host = nullptr;
    QLabel* explain = nullptr;
    QLabel* call_next = nullptr;
    QScrollArea* scroll = nullptr;
    QWidget* rows_host = nullptr;
    QLabel* warn = nullptr;
    QWidget* plan = nullptr;
    QFrame* hole_cell = nullptr;
    QFrame* watch_cell = nullptr;
    QLabel* hole = nullptr;
    QLabel* watch = nullptr;
    QPushButton* build_btn = nullptr;
    QLabel* hint = nullptr;
  };

  // The panel's own sheet (distinct from the general theme sheet of the same name).
  static const char* const PANEL_QSS;

  explicit SidePanel(QWidget* parent = nullptr);

  const Widgets& widgets() const { return w_; }
  QLabel* subtitle() const { return w_.state; }
  bool dragging() const { return dragging_; }
  bool minimised() const { return minimised_; }
  bool arena_running() const { return arena_running_; }
  bool always_on_top() const { return on_top_; }
  const QString& view() const { return view_; }
  bool in_draft() const { return in_draft_; }
  bool plan_has_content() const { return plan_has_content_; }

  // Called on every tracker tick; acts only when the value changes.
  void set_arena_running(bool running);
  // The game window for clamping drags; nullopt disables clamping.
  void set_arena_rect(std::optional<QRect> rect);
  // Switching re-creates the native window; a visible panel is shown again, a hidden one stays.
  void set_always_on_top(bool on_top);
  void apply_clickthrough(bool enabled);
  // Where a drag to `pos` may go: inside the game window, pinned to its top-left when smaller.
  QPoint clamp_to_arena(QPoint pos) const;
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
  void moved();
  void set_override(const QString& set_code, const QString& format);

 protected:
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void build_header(QVBoxLayout* card_layout);
  void build_body(QVBoxLayout* card_layout);
  void build_call(QVBoxLayout* body_layout);
  void build_views(QVBoxLayout* body_layout);
  void build_plan(QVBoxLayout* body_layout);
  void refresh_landing();
  void fit_height();
  int wanted_height() const;

  // Rendering (side_panel_render.cpp).
  void render_chips(const PanelSession& s);
  void clear_chips();
  void reset_views();
  void show_message(const QString& label, const QString& text, const char* tone = "quiet");
  void set_tone(const char* tone);
  void clear_badge();
  void render_call(const PanelSession& s, bool waiting);
  void clear_rows();
  void add_row(const Card& card, bool top, bool waiting);
  void render_plan(const PanelSession& s, bool waiting);
  void hide_plan_and_warning();
  void render_table(const Json& table);
  void render_deck(const Json& pool_read);
  void apply_view();

  Widgets w_;
  QVBoxLayout* rows_ = nullptr;
  QGridLayout* chips_ = nullptr;
  QVBoxLayout* table_rows_ = nullptr;
  QGridLayout* deck_stats_ = nullptr;
  QHBoxLayout* call_grade_ = nullptr;
  std::vector<QLabel*> chip_labels_;  // the chips shown, in order

  // Widgets made on first use and then updated in place: a render runs after every change, and
  // creating and styling widgets is most of what it would otherwise cost.
  struct PackRow {
    QWidget* row = nullptr;
    QFrame* bar = nullptr;
    QLabel* name = nullptr;
    QLabel* badge = nullptr;
  };
  struct TableRow {
    QWidget* row = nullptr;
    QLabel* letter = nullptr;
    QBoxLayout* track = nullptr;  // the fill, then the stretch after it
    QFrame* fill = nullptr;
    QLabel* score = nullptr;
    QLabel* tier = nullptr;
  };
  std::vector<PackRow> pack_rows_;
  size_t pack_rows_shown_ = 0;
  std::vector<TableRow> table_rows_pool_;
  std::vector<QLabel*> chip_pool_;
  std::vector<QLabel*> deck_values_;
  QLabel* call_badge_ = nullptr;
  TableRow new_table_row();

  std::optional<QPoint> drag_offset_;
  bool dragging_ = false;
  std::optional<QRect> arena_rect_;
  bool minimised_ = false;
  bool arena_running_ = true;
  bool on_top_ = true;
  QString view_ = QStringLiteral("pack");
  bool in_draft_ = false;
  bool plan_has_content_ = false;
  QString tone_;
};

}  // namespace pellwyn::ui
