#include "ui/pack_list.h"

namespace pellwyn::ui {

QSize PackList::sizeHint() const {
  const QWidget* content = widget();
  if (content == nullptr) return QScrollArea::sizeHint();
  const int frame = 2 * frameWidth();
  const QSize hint = content->sizeHint();
  // Word-wrapped names are as tall as the width they get: measure at the viewport's width once
  // the list has one.
  const int width = viewport()->width() > 0 ? viewport()->width() : hint.width();
  const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : hint.height();
  return {hint.width() + frame, height + frame};
}

}  // namespace pellwyn::ui
