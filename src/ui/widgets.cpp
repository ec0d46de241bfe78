/*
 * Small helpers for building windows in code. The object names they set are what style sheet
 * selectors match on.
 */
#include "ui/widgets.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/hotkeys.h"

namespace pellwyn::ui {

// Created without a parent: the caller owns it until a layout or parent takes it over.
QLabel* label(const QString& text, const char* object_name, bool wrap) {
  auto* l = new QLabel(text);
  l->setObjectName(QString::fromLatin1(object_name));
  l->setWordWrap(wrap);
  return l;
}

QPushButton* button(const QString& text, const char* object_name) {
  auto* b = new QPushButton(text);
  b->setObjectName(QString::fromLatin1(object_name));
  return b;
}

QFrame* rule(const char* object_name) {
  auto* f = new QFrame;
  f->setObjectName(QString::fromLatin1(object_name));
  f->setFixedHeight(1);
  return f;
}

// Passing host to the constructor installs the layout on it, so host must not already have one.
QVBoxLayout* column(QWidget* host, int spacing, QMargins margins) {
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(margins);
  layout->setSpacing(spacing);
  return layout;
}

// Qt does not re-evaluate style sheet rules when a property changes, so they are applied afresh.
void repolish(QWidget* widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}

QString modifier_label() {
  return QString::fromUtf8(MODIFIER_LABEL.data(), static_cast<qsizetype>(MODIFIER_LABEL.size()));
}

}  // namespace pellwyn::ui
