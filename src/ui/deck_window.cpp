/*
 * Draws a deck plan and keeps a copy of it, so that switching tabs needs nothing from the caller.
 * set_building(), set_error() and show_plan() are the three states: each sets the texts and the
 * offline notice and replaces plan_. show_tab() then rebuilds the row list from the stored plan
 * for the chosen tab. The list layout ends in a stretch that must stay last, and inserting,
 * clearing and reading rows all depend on it.
 */
#include "ui/deck_window.h"

#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "data/catalog.h"
#include "ui/mana_pips.h"
#include "ui/style_sheets.h"
#include "ui/widgets.h"

namespace pellwyn::ui {

namespace {

const QString BUILDING_TITLE = QStringLiteral("Building your deck…");

const char* style_name(draft::RowStyle style) {
  switch (style) {
    case draft::RowStyle::Head:
      return "Head";
    case draft::RowStyle::Row:
      return "Row";
    case draft::RowStyle::Land:
      return "Land";
  }
  return "Row";
}

QWidget* row_widget(const draft::DeckRow& row) {
  auto* w = new QWidget;
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(8);
  // The text label goes in first and directly under the row widget; shown_rows() finds it there.
  auto* text = label(QString::fromStdString(row.text), style_name(row.style), true);
  h->addWidget(text, 1);
  if (row.mana_cost) h->addWidget(mana_widget(*row.mana_cost), 0, Qt::AlignVCenter);
  return w;
}

}  // namespace

DeckWindow::DeckWindow(platform::Backend& backend) : OverlayWindow({}, backend) {
  setObjectName("Deck");
  setFixedWidth(360);
  setStyleSheet(style_sheet(Sheet::DeckWindow));
  set_drag_policy(drag_anywhere);

  auto* outer = column(this, 0);
  auto* card = new QWidget;
  card->setObjectName("Card");
  card->setAttribute(Qt::WA_StyledBackground);
  outer->addWidget(card);

  auto* col = column(card, 10, QMargins(16, 12, 16, 14));

  auto* header = new QHBoxLayout;
  QLabel* brand = label(QStringLiteral("Pellwyn · Deck"), "Brand");
  QPushButton* close = button(QStringLiteral("✕"), "Icon");
  // Closing only hides the window, so its plan and selected tab are kept for the next time it is
  // shown.
  connect(close, &QPushButton::clicked, this, &QWidget::hide);
  offline_ = label(QStringLiteral("offline"), "OfflineTag");
  offline_->hide();
  header->addWidget(brand);
  header->addSpacing(8);
  header->addWidget(offline_, 0, Qt::AlignVCenter);
  header->addStretch();
  header->addWidget(close);
  col->addLayout(header);

  title_ = label(BUILDING_TITLE, "Title", true);
  col->addWidget(title_);
  sub_ = label({}, "Sub", true);
  col->addWidget(sub_);
  status_ = label({}, "Status", true);
  status_->hide();
  col->addWidget(status_);

  auto* box = new QFrame;
  box->setObjectName("Explain");
  auto* box_col = column(box, 4, QMargins(12, 10, 12, 10));
  explain_ = label({}, "Explain", true);
  box_col->addWidget(label(QStringLiteral("WHY THIS BUILD"), "Head"));
  box_col->addWidget(explain_);
  col->addWidget(box);

  auto* tabs = new QHBoxLayout;
  tabs->setSpacing(14);
  deck_tab_ = new QPushButton(QStringLiteral("DECKLIST"));
  side_tab_ = new QPushButton(QStringLiteral("SIDEBOARD"));
  for (auto* b : {deck_tab_, side_tab_}) {
    b->setObjectName("Tab");
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    tabs->addWidget(b);
  }
  tabs->addStretch();
  deck_tab_->setChecked(true);
  connect(deck_tab_, &QPushButton::clicked, this, [this] { show_tab(DeckTab::Decklist); });
  connect(side_tab_, &QPushButton::clicked, this, [this] { show_tab(DeckTab::Sideboard); });
  col->addLayout(tabs);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setMinimumHeight(300);
  scroll->setMaximumHeight(460);
  rows_host_ = new QWidget;
  rows_ = new QVBoxLayout(rows_host_);
  rows_->setSpacing(4);
  // This stretch holds short lists at the top. It is the one item clear_rows() leaves behind.
  rows_->addStretch();
  scroll->setWidget(rows_host_);
  col->addWidget(scroll, 1);
}

QString DeckWindow::title() const { return title_->text(); }
QString DeckWindow::subtitle() const { return sub_->text(); }
QString DeckWindow::explanation() const { return explain_->text(); }
// Asks whether the tag itself was hidden, not whether it is on screen, so the answer is right even
// while the window is not shown.
bool DeckWindow::offline() const { return !offline_->isHidden(); }

QStringList DeckWindow::shown_rows() const {
  QStringList out;
  for (int i = 0; i < rows_->count(); ++i) {
    QWidget* w = rows_->itemAt(i)->widget();
    // The closing stretch is a layout item without a widget.
    if (!w) continue;
    // The search stays at direct children so that labels nested inside the mana widget are not
    // taken for the row's text.
    if (auto* label = w->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
      out << label->text();
  }
  return out;
}

void DeckWindow::set_texts(const QString& title, const QString& subtitle,
                           const QString& explanation) {
  title_->setText(title);
  sub_->setText(subtitle);
  explain_->setText(explanation);
}

void DeckWindow::set_building() {
  set_texts(BUILDING_TITLE, QStringLiteral("Pellwyn is reading your pool."), QString());
  set_offline(false);
  // Dropping the old plan matters because the tabs stay clickable: a click now shows the "No cards
  // yet." row instead of the previous deck. The list itself is left empty until then.
  plan_ = {};
  clear_rows();
}

void DeckWindow::set_error(const QString& message) {
  // The message takes the subtitle's place, and the explanation is emptied so that the reasons for
  // an earlier deck do not remain.
  set_texts(QStringLiteral("Couldn't build the deck"), message, QString());
  set_offline(false);
  plan_ = {};
  clear_rows();
}

void DeckWindow::show_plan(const draft::DeckPlan& plan, bool offline) {
  // Stored before show_tab() runs, since that reads plan_ and not the argument.
  plan_ = plan;
  set_texts(QString::fromStdString(plan.title), QString::fromStdString(plan.subtitle),
            QString::fromStdString(plan.reasoning));
  set_offline(offline);
  // A new plan opens on the decklist, whichever tab was selected before.
  show_tab(DeckTab::Decklist);
}

void DeckWindow::set_offline(bool offline) {
  offline_->setVisible(offline);
  status_->setText(offline ? QStringLiteral("The Pellwyn service can't be reached right now, so "
                                            "Pellwyn built this deck on this computer.")
                           : QString());
  status_->setVisible(offline);
}

void DeckWindow::clear_rows() {
  // Stops at one item, the stretch. takeAt() hands over the layout item, and deleting that does
  // not delete its widget, so the two are deleted separately.
  while (rows_->count() > 1) {
    QLayoutItem* item = rows_->takeAt(0);
    delete item->widget();
    delete item;
  }
}

void DeckWindow::show_tab(DeckTab tab) {
  tab_ = tab;
  const bool deck = tab_ == DeckTab::Decklist;
  // A checkable button flips itself when clicked, so clicking the current tab would uncheck it.
  // Setting both states here keeps exactly one tab checked.
  deck_tab_->setChecked(deck);
  side_tab_->setChecked(!deck);
  clear_rows();
  const auto& rows = deck ? plan_.deck_rows : plan_.side_rows;
  if (rows.empty()) {
    // An empty list gets one row in the Land style that says why. For the sideboard, empty is read
    // as the whole pool being in the deck.
    const draft::DeckRow none{deck ? "No cards yet." : "Every card in the pool made the deck.",
                              draft::RowStyle::Land, std::nullopt};
    rows_->insertWidget(rows_->count() - 1, row_widget(none));
    return;
  }
  // Inserting at count() - 1 puts a row just before the stretch and keeps the order: with only the
  // stretch the index is 0, for the second row it is 1.
  for (const auto& row : rows) rows_->insertWidget(rows_->count() - 1, row_widget(row));
}

}  // namespace pellwyn::ui
