/*
 * Builds the widgets of the call once and afterwards refills them from a CallContent. The
 * constructor leaves the optional lines hidden, and render() sets the text and visibility of each
 * part again, so nothing from an earlier call stays on show. The tone goes through a dynamic
 * property that the style sheets select on, kept in step with tone_ by set_tone().
 */
#include "ui/call_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/panel_look.h"
#include "ui/widgets.h"

namespace pellwyn::ui {

namespace {
// The style sheets select on the property: "take" matches no rule and gets the green look.
const char* tone_name(Tone tone) { return tone == Tone::Take ? "take" : "quiet"; }
}  // namespace

CallBox::CallBox() {
  setObjectName(QStringLiteral("Call"));
  // Set from tone_ so that the property and the member agree from the start; set_tone() returns
  // early when the tone is unchanged and would not correct a mismatch.
  setProperty("tone", QString::fromLatin1(tone_name(tone_)));
  auto* call = column(this, 4, QMargins(12, 9, 12, 10));
  auto* label_row = new QHBoxLayout;
  label_row->setContentsMargins(0, 0, 0, 0);
  label_row->setSpacing(8);
  label_ = ui::label({}, "CallLabel");
  offline_ = ui::label(QStringLiteral("offline"), "OfflineTag");
  offline_->hide();
  label_row->addWidget(label_);
  label_row->addWidget(offline_);
  label_row->addStretch();
  call->addLayout(label_row);

  auto* name_row = new QHBoxLayout;
  name_row->setContentsMargins(0, 0, 0, 0);
  name_row->setSpacing(10);
  name_ = ui::label({}, "CallName", true);
  grade_host_ = new QWidget;
  grade_row_ = new QHBoxLayout(grade_host_);
  grade_row_->setContentsMargins(0, 0, 0, 0);
  name_row->addWidget(name_, 1);
  name_row->addWidget(grade_host_, 0, Qt::AlignTop);
  call->addLayout(name_row);

  text_ = ui::label({}, "Explain", true);
  next_ = ui::label({}, "CallNext", true);
  next_->setTextFormat(Qt::RichText);
  next_->hide();
  status_ = ui::label({}, "CallStatus", true);
  status_->hide();
  call->addWidget(text_);
  call->addWidget(next_);
  call->addWidget(status_);
}

void CallBox::render(const CallContent& content) {
  label_->setText(content.label);
  if (content.name.isEmpty()) {
    name_->hide();
  } else {
    name_->setText(breakable(content.name));
    name_->show();
  }
  if (content.grade) {
    // The badge is made for the first call that has a grade and reused after that. Calls without
    // one hide its host, and the badge stays in place.
    if (badge_ == nullptr) {
      badge_ = grade_badge(true);
      grade_row_->addWidget(badge_);
    }
    set_grade_badge(badge_, *content.grade, true);
    grade_host_->show();
  } else {
    grade_host_->hide();
  }
  text_->setText(content.text);
  text_->setVisible(!content.text.isEmpty());
  if (content.next_html.isEmpty()) {
    next_->hide();
  } else {
    next_->setText(content.next_html);
    next_->show();
  }
  offline_->setVisible(content.offline);
  status_->setText(content.status);
  status_->setVisible(!content.status.isEmpty());
  set_tone(content.tone);
}

void CallBox::set_tone(Tone tone) {
  if (tone == tone_) return;
  tone_ = tone;
  setProperty("tone", QString::fromLatin1(tone_name(tone)));
  // Qt does not restyle a widget when a dynamic property changes, so the box is polished again.
  // The label is done separately because its look can depend on the tone of the box around it.
  repolish(this);
  repolish(label_);
}

}  // namespace pellwyn::ui
