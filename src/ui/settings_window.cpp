/*
 * Builds the settings card and the dimming window that goes with it, and turns what the user does
 * there into signals. Nothing is saved or applied here: the owner loads values through the setters
 * and listens for the change signals. The setters for the controls and hotkeys block those
 * signals, so loading is not mistaken for an edit. Done and Escape both end in close_settings,
 * which hides the window but keeps it for the next opening.
 */
#include "ui/settings_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "core/config.h"
#include "ui/login.h"
#include "ui/style_sheets.h"
#include "ui/widgets.h"

namespace pellwyn::ui {

namespace {

// The hotkey letter fields carry their own sheet so the card's sheet cannot restyle them.
QString key_style() {
  // Qt does not understand "@light_gold", so the text has to pass through with_palette before it
  // is used as a sheet.
  return with_palette(QStringLiteral(
      "background: #1A2433; color: @light_gold; border: 1px solid #3A516E; border-radius: 5px; "
      "font-weight: 700; padding: 3px 0px;"));
}

// Trimmed, upper-cased, first character only, and empty unless it is a letter A to Z.
QString key_letter(const QString& text) {
  // Trimming comes before the cut, so " s" still gives "S"; "5" and "é" both give an empty string.
  QString s = text.trimmed().toUpper().left(1);
  if (s.isEmpty() || s[0] < QChar('A') || s[0] > QChar('Z')) return QString();
  return s;
}

}  // namespace

Scrim::Scrim(platform::Backend& backend) : OverlayWindow({}, backend) {}

void Scrim::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Alpha 150 of 255 is about 59 percent cover, which dims what lies behind without hiding it.
  p.fillRect(rect(), QColor(6, 9, 14, 150));
}

void Scrim::mousePressEvent(QMouseEvent* event) {
  // Accepting the press stops Qt from offering it to a parent widget. The button is not checked,
  // so a right click emits clicked as well.
  event->accept();
  emit clicked();
}

SettingsWindow::SettingsWindow(platform::Backend& backend) : OverlayWindow({}, backend) {
  setFixedWidth(420);
  setStyleSheet(style_sheet(Sheet::Settings));

  auto* outer = column(this, 0);
  auto* card = new QWidget;
  card->setObjectName("SettingsCard");
  card->setAttribute(Qt::WA_StyledBackground);
  outer->addWidget(card);
  auto* col = column(card, 14, QMargins(24, 20, 24, 20));

  auto* header = new QHBoxLayout;
  header->addWidget(label(QStringLiteral("Settings"), "Title"));
  header->addStretch();
  header->addWidget(label(QStringLiteral("Esc to close"), "Note"));
  col->addLayout(header);

  account_ = new LoginPanel;
  connect(account_, &LoginPanel::logout_requested, this, &SettingsWindow::logout_requested);
  col->addWidget(account_);
  col->addWidget(rule("Rule"));

  col->addWidget(label(QStringLiteral("APPEARANCE"), "Section"));
  auto* opacity = new QHBoxLayout;
  opacity->addWidget(label(QStringLiteral("Overlay opacity"), "Label"));
  slider_ = new QSlider(Qt::Horizontal);
  // Range and value are set before valueChanged is connected, so building the window emits no
  // opacity_changed. set_controls clamps to the same 50 and 100; change them together.
  slider_->setRange(50, 100);
  slider_->setValue(100);
  opacity->addWidget(slider_, 1);
  value_ = label(QStringLiteral("100%"), "Value");
  value_->setFixedWidth(46);
  value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  opacity->addWidget(value_);
  col->addLayout(opacity);
  connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    value_->setText(QStringLiteral("%1%").arg(v));
    emit opacity_changed(v);
  });

  check_ = new QCheckBox(QStringLiteral("Click-through — let clicks pass to Arena"));
  check_->setObjectName("Check");
  connect(check_, &QCheckBox::toggled, this, &SettingsWindow::clickthrough_changed);
  col->addWidget(check_);
  col->addWidget(
      label(QStringLiteral("%1+S reopens these settings and turns click-through back off.")
                .arg(modifier_label()),
            "Note", true));
  col->addWidget(rule("Rule"));

  col->addWidget(label(QStringLiteral("SHORTCUTS"), "Section"));
  auto* shortcuts = new QHBoxLayout;
  shortcuts->setSpacing(14);
  auto make_cell = [&](const QString& action) {
    auto* cell = new QHBoxLayout;
    cell->setSpacing(5);
    cell->addWidget(label(QStringLiteral("%1 +").arg(modifier_label()), "Note"));
    auto* edit = new QLineEdit;
    edit->setObjectName("Key");
    edit->setMaxLength(1);
    edit->setFixedWidth(28);
    edit->setAlignment(Qt::AlignCenter);
    edit->setStyleSheet(key_style());
    cell->addWidget(edit);
    cell->addWidget(label(action, "Note"));
    shortcuts->addLayout(cell);
    // textChanged fires on setText as well as on typing, which is why the code that writes these
    // fields blocks their signals. No text is set while the cells are being made, so the handler
    // cannot run while key_draft_ is still null.
    connect(edit, &QLineEdit::textChanged, this, &SettingsWindow::on_key_edited);
    return edit;
  };
  key_settings_ = make_cell(QStringLiteral("Settings"));
  key_draft_ = make_cell(QStringLiteral("Draft data"));
  shortcuts->addStretch();
  col->addLayout(shortcuts);
  col->addWidget(
      label(QStringLiteral("Shortcut changes apply next time you start Pellwyn."), "Note", true));
  col->addWidget(rule("Rule"));

  col->addWidget(label(QStringLiteral("TOOLS"), "Section"));
  build_deck_ = new QPushButton(QStringLiteral("Build Sealed deck"));
  build_deck_->setObjectName("Ghost");
  build_deck_->hide();
  connect(build_deck_, &QPushButton::clicked, this, &SettingsWindow::build_deck_requested);
  col->addWidget(build_deck_);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(
      label(QStringLiteral("Pellwyn %1").arg(QString::fromStdString(config::APP_VERSION)), "Note"));
  bottom->addStretch();
  done_ = new QPushButton(QStringLiteral("Done"));
  done_->setObjectName("Done");
  done_->setCursor(Qt::PointingHandCursor);
  connect(done_, &QPushButton::clicked, this, &SettingsWindow::close_settings);
  bottom->addWidget(done_);
  col->addLayout(bottom);
}

void SettingsWindow::set_controls(int opacity_pct, bool click_through) {
  // Clamped before use so that the label agrees with the slider: 30 becomes 50 in both.
  const int pct = std::clamp(opacity_pct, 50, 100);
  {
    // Blocking also silences the lambda that writes the percentage, so value_ has to be set by
    // hand afterwards.
    QSignalBlocker block(slider_);
    slider_->setValue(pct);
  }
  value_->setText(QStringLiteral("%1%").arg(pct));
  QSignalBlocker block(check_);
  check_->setChecked(click_through);
}

void SettingsWindow::set_hotkeys(const QString& settings, const QString& draft_data) {
  // Both fields are blocked before either is written; otherwise the first setText would announce a
  // pair made of one new and one old letter.
  QSignalBlocker a(key_settings_);
  QSignalBlocker b(key_draft_);
  key_settings_->setText(settings.left(1).toUpper());
  key_draft_->setText(draft_data.left(1).toUpper());
}

void SettingsWindow::set_sealed(bool is_sealed) { build_deck_->setVisible(is_sealed); }

void SettingsWindow::set_account(const QString& email) { account_->set_account(email); }

void SettingsWindow::close_settings() {
  // Hidden before the signal goes out, so a slot on closed already finds the window off the
  // screen.
  hide();
  emit closed();
}

// An edit in either field reads both again, because the signal carries the whole pair.
void SettingsWindow::on_key_edited() {
  QString letters[2];
  QLineEdit* fields[2] = {key_settings_, key_draft_};
  for (int i = 0; i < 2; ++i) {
    letters[i] = key_letter(fields[i]->text());
    // Typing "a" is rewritten as "A", and "5" clears the field. Without the blocker the rewrite
    // would call this method again from inside itself.
    if (letters[i] != fields[i]->text()) {
      QSignalBlocker block(fields[i]);
      fields[i]->setText(letters[i]);
    }
  }
  // Two equal letters are not announced, so listeners keep the last pair they were sent. Empty
  // letters are: going from S and D to S and S emits nothing, while clearing the second field
  // sends "S" and an empty string.
  if (letters[0].isEmpty() || letters[1].isEmpty() || letters[0] != letters[1])
    emit hotkeys_changed(letters[0], letters[1]);
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close_settings();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace pellwyn::ui
