#include "ui/side_panel.h"

#include <QCursor>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "arena/launch.h"
#include "ui/overlay_switches.h"
#include "ui/pack_list.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace pellwyn::ui {

const char* const SidePanel::PANEL_QSS = R"(
QWidget#Card {
  font-family: "Segoe UI", "Inter", sans-serif;
  background: #0b0f16; border: 1px solid rgba(212, 175, 106, 0.20); border-radius: 14px;
}
QLabel#Brand { color: #e8d5a3; font-family: "Fraunces", Georgia, serif; font-size: 18px; font-weight: 600; }
QLabel#PickPick { color: #8a94a3; font-size: 11px; }
QPushButton#Icon { background: transparent; border: none; color: #8a94a3; font-size: 15px; padding: 2px 8px; }
QPushButton#Icon:hover { color: #e8d5a3; }
QLabel#EmptyTitle { color: #e6ebf2; font-size: 14px; font-weight: 600; }
QLabel#EmptyBody { color: #8a94a3; font-size: 12px; }
QPushButton#Launch {
  background: #d4af6a; color: #14181f; border: none; border-radius: 8px; padding: 9px 14px;
  font-size: 13px; font-weight: 600;
}
QPushButton#Launch:hover { background: #e8d5a3; }
QLabel#Hint { color: #5b6674; font-size: 10px; }
QScrollArea { border: none; background: transparent; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 4px; margin: 0px; }
QScrollBar::handle:vertical { background: rgba(255,255,255,0.14); border-radius: 2px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
QLabel#ChipLane { color: #e8d5a3; border: 1px solid rgba(232,213,163,0.45); background: rgba(232,213,163,0.06); }
QLabel#ChipOpen { color: #3ddc84; border: 1px solid rgba(61,220,132,0.45); background: rgba(61,220,132,0.07); }
QLabel#ChipContested { color: #f5c542; border: 1px solid rgba(245,197,66,0.40); background: rgba(245,197,66,0.06); }
QLabel#ChipCut { color: #ff8a65; border: 1px solid rgba(255,138,101,0.40); background: rgba(255,138,101,0.06); }
QLabel#ChipLane, QLabel#ChipOpen, QLabel#ChipContested, QLabel#ChipCut {
  font-size: 10px; font-weight: 600; border-radius: 9px; padding: 2px 8px;
}
QFrame#Call { border: 1px solid rgba(61,220,132,0.28); background: rgba(61,220,132,0.05); border-radius: 12px; }
QFrame#Call[tone="quiet"] { border: 1px solid rgba(255,255,255,0.08); background: rgba(255,255,255,0.03); }
QLabel#CallLabel { color: #3ddc84; font-size: 9px; font-weight: 800; }
QFrame#Call[tone="quiet"] QLabel#CallLabel { color: #6f7b8b; }
QLabel#CallName { color: #f4e4b3; font-family: "Fraunces", Georgia, serif; font-size: 16px; font-weight: 600; }
QLabel#Explain { color: #c7d0dc; font-size: 12px; }
QLabel#CallNext { color: #8a94a3; font-size: 11px; }
QFrame#Cell { background: rgba(255,255,255,0.03); border: 1px solid rgba(255,255,255,0.07); border-radius: 10px; }
QLabel#CellTitle { color: #6f7b8b; font-size: 9px; font-weight: 700; }
QLabel#CellBody { color: #c7d0dc; font-size: 11px; }
QLabel#Warn { color: #f5c542; font-size: 11px; }
QLabel#RowName { color: #e6ebf2; font-size: 12px; font-weight: 500; }
QLabel#RowNameTop { color: #f4e4b3; font-size: 12px; font-weight: 600; }
QFrame#RowBar { border-radius: 2px; }
QLabel#Tab, QLabel#TabOn {
  color: #6f7b8b; font-size: 10px; font-weight: 700; letter-spacing: 0.10em; padding: 3px 9px;
  border-radius: 9px;
}
QLabel#Tab { border: 1px solid transparent; }
QLabel#TabOn { color: #e8d5a3; background: rgba(232,213,163,0.10); border: 1px solid rgba(232,213,163,0.35); }
QLabel#ReadHead { color: #6f7b8b; font-size: 9px; font-weight: 700; letter-spacing: 0.12em; }
QLabel#ReadColour { font-size: 12px; font-weight: 800; }
QLabel#ReadScore { color: #d7dee8; font-size: 11px; font-weight: 600; }
QLabel#ReadTier { font-size: 9px; font-weight: 700; letter-spacing: 0.10em; }
QLabel#ReadEvidence { color: #8a94a3; font-size: 10px; }
QFrame#Track { background: rgba(255,255,255,0.06); border-radius: 3px; }
QFrame#Fill { border-radius: 3px; }
QLabel#StatKey { color: #6f7b8b; font-size: 9px; font-weight: 700; letter-spacing: 0.12em; }
QLabel#StatVal { color: #dfe5ee; font-size: 12px; font-weight: 600; }
QLabel#Curve { color: #c7d0dc; font-size: 11px; }
)";

SidePanel::SidePanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Panel"));
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
  setAttribute(Qt::WA_TranslucentBackground);
  QFont base(QString::fromLatin1(BODY_FAMILY), 9);
  base.setFamilies(body_families());
  setFont(base);
  setFixedWidth(WIDTH);
  setStyleSheet(QString::fromLatin1(PANEL_QSS));

  auto* outer = column(this, 0);
  w_.card = new QFrame;
  w_.card->setObjectName(QStringLiteral("Card"));
  outer->addWidget(w_.card);
  auto* card_layout = column(w_.card, 10, QMargins(16, 12, 16, 14));
  build_header(card_layout);
  build_body(card_layout);
}

void SidePanel::build_header(QVBoxLayout* card_layout) {
  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(6);
  w_.brand = label(QStringLiteral("Pellwyn"), "Brand");
  w_.min_btn = button(QStringLiteral("▾"), "Icon");
  w_.close_btn = button(QStringLiteral("✕"), "Icon");
  w_.close_btn->setToolTip(QStringLiteral("Hide Pellwyn — you stay signed in"));
  header->addWidget(w_.brand);
  header->addStretch(1);
  header->addWidget(w_.min_btn);
  header->addWidget(w_.close_btn);
  card_layout->addLayout(header);
  connect(w_.min_btn, &QPushButton::clicked, this, &SidePanel::toggle_minimised);
  connect(w_.close_btn, &QPushButton::clicked, this, &SidePanel::hide_requested);
}

void SidePanel::build_body(QVBoxLayout* card_layout) {
  w_.body = new QWidget;
  auto* body = column(w_.body, 10);
  card_layout->addWidget(w_.body);

  w_.state = label(QStringLiteral("Waiting for a draft"), "PickPick");
  body->addWidget(w_.state);

  w_.chips_host = new QWidget;
  chips_ = new QGridLayout(w_.chips_host);
  chips_->setContentsMargins(0, 0, 0, 0);
  chips_->setHorizontalSpacing(5);
  chips_->setVerticalSpacing(5);
  // Three chips to a line, held left by a stretching fourth column.
  chips_->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 3);
  chips_->setColumnStretch(3, 1);
  w_.chips_host->hide();
  body->addWidget(w_.chips_host);

  w_.tabs_host = new QWidget;
  auto* tabs = new QHBoxLayout(w_.tabs_host);
  tabs->setContentsMargins(0, 0, 0, 0);
  tabs->setSpacing(4);
  for (const char* name : {"PACK", "TABLE", "DECK"}) {
    w_.tabs.push_back(label(QString::fromLatin1(name), w_.tabs.empty() ? "TabOn" : "Tab"));
    tabs->addWidget(w_.tabs.back());
  }
  tabs->addStretch(1);
  w_.tabs_host->hide();
  body->addWidget(w_.tabs_host);

  build_views(body);

  w_.empty = new QWidget;
  auto* empty = column(w_.empty, 8, QMargins(0, 6, 0, 6));
  w_.empty_title = label({}, "EmptyTitle", true);
  w_.empty_body = label({}, "EmptyBody", true);
  w_.launch_btn = button(QStringLiteral("Launch MTG Arena"), "Launch");
  w_.launch_btn->setCursor(Qt::PointingHandCursor);
  empty->addWidget(w_.empty_title);
  empty->addWidget(w_.empty_body);
  empty->addWidget(w_.launch_btn);
  w_.empty->hide();
  body->addWidget(w_.empty);
  connect(w_.launch_btn, &QPushButton::clicked, this, &SidePanel::launch_arena_requested);

  build_call(body);

  w_.scroll = new PackList;
  w_.scroll->setWidgetResizable(true);
  w_.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  w_.scroll->setMinimumHeight(150);
  w_.scroll->setMaximumHeight(410);
  w_.rows_host = new QWidget;
  rows_ = column(w_.rows_host, 2);
  rows_->addStretch(1);
  w_.scroll->setWidget(w_.rows_host);
  body->addWidget(w_.scroll, 1);

  w_.warn = label({}, "Warn", true);
  w_.warn->hide();
  body->addWidget(w_.warn);

  build_plan(body);

  w_.build_btn = button(QStringLiteral("Build my deck"), "Launch");
  w_.build_btn->setCursor(Qt::PointingHandCursor);
  w_.build_btn->hide();
  body->addWidget(w_.build_btn);
  connect(w_.build_btn, &QPushButton::clicked, this, &SidePanel::build_requested);

  w_.hint = label(QStringLiteral("%1+S settings · %1+D draft data").arg(modifier_label()), "Hint");
  body->addWidget(w_.hint);
}

void SidePanel::build_views(QVBoxLayout* body) {
  w_.table_view = new QWidget;
  auto* table = column(w_.table_view, 6, QMargins(0, 2, 0, 0));
  w_.table_head = label({}, "ReadHead", true);
  w_.table_rows_host = new QWidget;
  table_rows_ = column(w_.table_rows_host, 5);
  w_.table_note = label({}, "ReadEvidence", true);
  table->addWidget(w_.table_head);
  table->addWidget(w_.table_rows_host);
  table->addWidget(w_.table_note);
  w_.table_view->hide();
  body->addWidget(w_.table_view);

  w_.deck_view = new QWidget;
  auto* deck = column(w_.deck_view, 8, QMargins(0, 2, 0, 0));
  w_.deck_stats_host = new QWidget;
  deck_stats_ = new QGridLayout(w_.deck_stats_host);
  deck_stats_->setContentsMargins(0, 0, 0, 0);
  deck_stats_->setHorizontalSpacing(8);
  deck_stats_->setVerticalSpacing(6);
  w_.deck_curve = label({}, "Curve");
  w_.deck_short = label({}, "ReadEvidence", true);
  deck->addWidget(w_.deck_stats_host);
  deck->addWidget(w_.deck_curve);
  deck->addWidget(w_.deck_short);
  w_.deck_view->hide();
  body->addWidget(w_.deck_view);
}

void SidePanel::build_call(QVBoxLayout* body) {
  w_.explain_box = new QFrame;
  w_.explain_box->setObjectName(QStringLiteral("Call"));
  w_.explain_box->setProperty("tone", QStringLiteral("quiet"));
  tone_ = QStringLiteral("quiet");
  auto* call = column(w_.explain_box, 4, QMargins(12, 9, 12, 10));
  w_.call_label = label({}, "CallLabel");
  call->addWidget(w_.call_label);

  auto* name_row = new QHBoxLayout;
  name_row->setContentsMargins(0, 0, 0, 0);
  name_row->setSpacing(10);
  w_.call_name = label({}, "CallName", true);
  w_.call_grade_host = new QWidget;
  call_grade_ = new QHBoxLayout(w_.call_grade_host);
  call_grade_->setContentsMargins(0, 0, 0, 0);
  name_row->addWidget(w_.call_name, 1);
  name_row->addWidget(w_.call_grade_host, 0, Qt::AlignTop);
  call->addLayout(name_row);

  w_.explain = label({}, "Explain", true);
  w_.call_next = label({}, "CallNext", true);
  w_.call_next->setTextFormat(Qt::RichText);
  w_.call_next->hide();
  call->addWidget(w_.explain);
  call->addWidget(w_.call_next);
  body->addWidget(w_.explain_box);
}

void SidePanel::build_plan(QVBoxLayout* body) {
  w_.plan = new QWidget;
  auto* plan = new QHBoxLayout(w_.plan);
  plan->setContentsMargins(0, 0, 0, 0);
  plan->setSpacing(8);
  auto cell = [&](const QString& title, QFrame*& frame, QLabel*& text) {
    frame = new QFrame;
    frame->setObjectName(QStringLiteral("Cell"));
    auto* layout = column(frame, 2, QMargins(10, 7, 10, 8));
    layout->addWidget(label(title, "CellTitle"));
    text = label({}, "CellBody", true);
    layout->addWidget(text);
    layout->addStretch(1);
    plan->addWidget(frame, 1);
  };
  cell(QStringLiteral("HOLE"), w_.hole_cell, w_.hole);
  cell(QStringLiteral("WATCH"), w_.watch_cell, w_.watch);
  w_.plan->hide();
  body->addWidget(w_.plan);
}

void SidePanel::set_arena_running(bool running) {
  if (running == arena_running_) return;
  arena_running_ = running;
  refresh_landing();
}

void SidePanel::refresh_landing() {
  if (!arena_running_) {
    const bool installed = arena::is_arena_installed();
    w_.empty_title->setText(QStringLiteral("MTG Arena isn't running"));
    w_.empty_body->setText(
        installed
            ? QStringLiteral("Start Arena and queue a draft — grades appear as each pack opens.\n\n"
                             "Arena only writes the pack data Pellwyn reads when Detailed Logs "
                             "(Plugin Support) is on: Arena → Settings → Account. Restart Arena "
                             "after turning it on.")
            : QStringLiteral("Pellwyn couldn't find Arena on this PC. Start it yourself and "
                             "Pellwyn will pick it up."));
    w_.launch_btn->setVisible(installed);
    w_.empty->show();
    w_.scroll->hide();
    w_.explain_box->hide();
    w_.state->hide();
  } else {
    w_.empty->hide();
    w_.state->show();
    w_.scroll->show();
    w_.explain_box->show();
  }
  fit_height();
}

int SidePanel::wanted_height() const {
  // Word-wrapped labels only report their true height for a given width: the plain size hint
  // guesses a width of its own and is too short or too tall for the panel's.
  const QLayout* top = layout();
  return top != nullptr && top->hasHeightForWidth() ? top->totalHeightForWidth(width())
                                                    : sizeHint().height();
}

void SidePanel::fit_height() {
  // Labels measure with their style-sheet fonts only once polished.
  ensurePolished();
  // A layout keeps each child's height-for-width until that child reports a change, and showing
  // or hiding a part only reaches its parent once the event loop has run: measured now, the
  // window would fit the previous content. Every container drops its cached hints first.
  for (QWidget* part : findChildren<QWidget*>()) {
    if (part->layout() != nullptr && !part->isHidden()) part->updateGeometry();
  }
  w_.scroll->updateGeometry();  // the list's hint follows its rows
  if (QLayout* top = layout()) {
    top->invalidate();
    top->activate();
  }
  resize(width(), wanted_height());
  // Some children only settle their hints once the event loop has delivered layout requests.
  QTimer::singleShot(0, this, [this] {
    const int wanted = wanted_height();
    if (height() != wanted) resize(width(), wanted);
  });
}

void SidePanel::toggle_minimised() {
  minimised_ = !minimised_;
  w_.body->setVisible(!minimised_);
  w_.min_btn->setText(minimised_ ? QStringLiteral("▸") : QStringLiteral("▾"));
  fit_height();
}

void SidePanel::set_arena_rect(std::optional<QRect> rect) { arena_rect_ = rect; }

QPoint SidePanel::clamp_to_arena(QPoint pos) const {
  if (!arena_rect_) return pos;
  const QRect& game = *arena_rect_;
  const int max_x = game.left() + std::max(0, game.width() - width());
  const int max_y = game.top() + std::max(0, game.height() - height());
  return {std::max(game.left(), std::min(pos.x(), max_x)),
          std::max(game.top(), std::min(pos.y(), max_y))};
}

void SidePanel::set_always_on_top(bool on_top) {
  if (on_top == on_top_) return;
  on_top_ = on_top;
  const bool was_visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on_top);
  if (was_visible) show();
}

void SidePanel::apply_clickthrough(bool enabled) { set_click_through(this, enabled); }

void SidePanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  hide_from_capture(this);
}

void SidePanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
  dragging_ = true;
  event->accept();
}

void SidePanel::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || !drag_offset_) {
    return QWidget::mouseMoveEvent(event);
  }
  move(clamp_to_arena(event->globalPosition().toPoint() - *drag_offset_));
  event->accept();
}

void SidePanel::mouseReleaseEvent(QMouseEvent* event) {
  drag_offset_.reset();
  if (dragging_) {
    dragging_ = false;
    emit moved();
  }
  QWidget::mouseReleaseEvent(event);
}

}  // namespace pellwyn::ui
