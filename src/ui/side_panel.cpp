/*
 * Builds the panel's window and keeps its height matched to what is showing. The constructor makes
 * a card with a header and a body, whose parts are later shown, hidden or refilled. set_game_state
 * swaps the landing text with the draft parts and toggle_minimised hides the body; both finish in
 * fit_height, which measures the content and resizes the window. Requests such as closing,
 * launching and building leave as signals for the owner to act on.
 */
#include "ui/side_panel.h"

#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/call_box.h"
#include "ui/lane_chips.h"
#include "ui/overlay_switches.h"
#include "ui/pack_rows.h"
#include "ui/pool_view.h"
#include "ui/style_sheets.h"
#include "ui/table_view.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace pellwyn::ui {

SidePanel::SidePanel(platform::Backend& backend) : OverlayWindow({}, backend) {
  setObjectName(QStringLiteral("Panel"));
  QFont base(QString::fromLatin1(BODY_FAMILY), 9);
  base.setFamilies(body_families());
  setFont(base);
  // wanted_height relies on this fixed width: wrapped text has a definite height only once its
  // width is known.
  setFixedWidth(WIDTH);
  setStyleSheet(style_sheet(Sheet::SidePanel));
  // Drags stay inside the game window while one is known.
  set_drag_policy(
      [this](QPoint target, QSize size) { return keep_inside(arena_rect_, target, size); });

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
  // Closing only emits a request and hides nothing here, unlike minimising, which the panel
  // carries out itself.
  connect(w_.close_btn, &QPushButton::clicked, this, &SidePanel::hide_requested);
}

// The order of the addWidget calls is the order on screen, top to bottom. The tabs, landing text,
// warning, plan and build button start hidden, so a new panel shows no empty boxes for them.
void SidePanel::build_body(QVBoxLayout* card_layout) {
  w_.body = new QWidget;
  auto* body = column(w_.body, 10);
  card_layout->addWidget(w_.body);

  w_.state = label(QStringLiteral("Waiting for a draft"), "PickPick");
  body->addWidget(w_.state);

  // A chip never wider than the card: overlong texts from the service are elided.
  chips_ = new LaneChips(WIDTH - 2 * 16 - 2 * 8 - 2);
  body->addWidget(chips_);

  w_.tabs_host = new QWidget;
  auto* tabs = new QHBoxLayout(w_.tabs_host);
  tabs->setContentsMargins(0, 0, 0, 0);
  tabs->setSpacing(4);
  for (const char* name : {"PACK", "TABLE", "DECK"}) {
    // The list is still empty when the first label's style is chosen, so PACK starts as the
    // selected tab, in line with the initial value of view_.
    w_.tabs.push_back(label(QString::fromLatin1(name), w_.tabs.empty() ? "TabOn" : "Tab"));
    tabs->addWidget(w_.tabs.back());
  }
  tabs->addStretch(1);
  w_.tabs_host->hide();
  body->addWidget(w_.tabs_host);

  table_view_ = new TableView;
  body->addWidget(table_view_);
  pool_view_ = new PoolView;
  body->addWidget(pool_view_);

  build_landing(body);

  call_ = new CallBox;
  body->addWidget(call_);

  pack_rows_ = new PackRows;
  // The only part of the body with a stretch factor, so spare height goes to the rows while they
  // are visible.
  body->addWidget(pack_rows_, 1);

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

void SidePanel::build_landing(QVBoxLayout* body) {
  w_.empty = new QWidget;
  auto* empty = column(w_.empty, 8, QMargins(0, 6, 0, 6));
  w_.empty_title = label({}, "EmptyTitle", true);
  w_.empty_body = label({}, "EmptyBody", true);
  w_.launch_btn = button(QStringLiteral("Launch MTG Arena"), "Launch");
  w_.launch_btn->setCursor(Qt::PointingHandCursor);
  empty->addWidget(w_.empty_title);
  empty->addWidget(w_.empty_body);
  empty->addWidget(w_.launch_btn);
  // Hidden to match game_, which starts as running; the two texts stay empty until refresh_landing
  // fills them.
  w_.empty->hide();
  body->addWidget(w_.empty);
  connect(w_.launch_btn, &QPushButton::clicked, this, &SidePanel::launch_arena_requested);
}

void SidePanel::build_plan(QVBoxLayout* body) {
  w_.plan = new QWidget;
  auto* plan = new QHBoxLayout(w_.plan);
  plan->setContentsMargins(0, 0, 0, 0);
  plan->setSpacing(8);
  // The frame and text parameters are references to pointers in w_, so each call both builds a
  // cell and sets two of its members.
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

void SidePanel::set_game_state(GameState state) {
  // The starting state is running and installed, so a first call with those values does nothing;
  // the constructor has already laid out that case.
  if (state == game_) return;
  game_ = state;
  refresh_landing();
}

void SidePanel::refresh_landing() {
  if (!game_.running) {
    w_.empty_title->setText(QStringLiteral("MTG Arena isn't running"));
    w_.empty_body->setText(
        game_.installed
            ? QStringLiteral("Start Arena and queue a draft — grades appear as each pack opens.\n\n"
                             "Arena only writes the pack data Pellwyn reads when Detailed Logs "
                             "(Plugin Support) is on: Arena → Settings → Account. Restart Arena "
                             "after turning it on.")
            : QStringLiteral("Pellwyn couldn't find Arena on this PC. Start it yourself and "
                             "Pellwyn will pick it up."));
    w_.launch_btn->setVisible(game_.installed);
    w_.empty->show();
    pack_rows_->hide();
    call_->hide();
    w_.state->hide();
  } else {
    w_.empty->hide();
    w_.state->show();
    pack_rows_->show();
    call_->show();
  }
  // Both branches change which parts take up space, so the height is measured after them.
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
    // isHidden is true only for parts that are hidden themselves, so this works even before the
    // panel is on screen, when isVisible would be false for every part. Hidden parts take no room
    // in the layout and can be skipped.
    if (part->layout() != nullptr && !part->isHidden()) part->updateGeometry();
  }
  pack_rows_->updateGeometry();  // the list's hint follows its rows
  if (QLayout* top = layout()) {
    // Dropping the top layout's cached sizes and laying out at once gives wanted_height fresh
    // numbers to read below.
    top->invalidate();
    top->activate();
  }
  resize(width(), wanted_height());
  // Some children only settle their hints once the event loop has delivered layout requests.
  QTimer::singleShot(0, this, [this] {
    // The panel is the timer's context object, so this does not run once the panel is destroyed.
    // The height is measured anew, not captured: if the first pass gave 400 and the settled hints
    // ask for 420, the window grows to 420.
    const int wanted = wanted_height();
    if (height() != wanted) resize(width(), wanted);
  });
}

void SidePanel::toggle_minimised() {
  minimised_ = !minimised_;
  // Hiding the container leaves each child's own shown or hidden state alone, so expanding brings
  // back the same content. With the body gone, fit_height shrinks the window to the header.
  w_.body->setVisible(!minimised_);
  w_.min_btn->setText(minimised_ ? QStringLiteral("▸") : QStringLiteral("▾"));
  fit_height();
}

// The drag policy reads this value at each drag, so storing it is enough; a panel already outside
// the new rectangle is not moved by this call.
void SidePanel::set_arena_rect(std::optional<QRect> rect) { arena_rect_ = rect; }

void SidePanel::set_always_on_top(bool on_top) {
  if (on_top == on_top_) return;
  on_top_ = on_top;
  // Must be read before setWindowFlag, which hides the widget: afterwards isVisible would be false
  // and a visible panel would not come back.
  const bool was_visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, on_top);
  if (was_visible) show();
}

void SidePanel::apply_clickthrough(bool enabled) { set_click_through(this, enabled); }

// The previous subtitle is not kept. refresh_landing hides this label while the game is not
// running, so a notice set then stays unseen until the label is shown again.
void SidePanel::show_notice(const QString& text) { w_.state->setText(text); }

}  // namespace pellwyn::ui
