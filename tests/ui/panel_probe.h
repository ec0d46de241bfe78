#pragma once
// Reads what the side panel shows, as a person looking at it would: the visible pack rows (name
// and grade badge) and the text without the invisible break points long names carry.
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QString>
#include <vector>

#include "ui/pack_rows.h"
#include "ui/side_panel.h"

namespace pellwyn::ui::probe {

inline QString plain(QString text) { return text.remove(QChar(0x200B)); }

struct PackRow {
  QFrame* bar;
  QLabel* name;
  QLabel* badge;
};

inline std::vector<PackRow> pack_rows(const SidePanel& panel) {
  std::vector<PackRow> out;
  QLayout* column = panel.pack_rows()->rows_host()->layout();
  for (int i = 0; i < column->count(); ++i) {
    QWidget* r = column->itemAt(i)->widget();
    if (r == nullptr || r->isHidden()) continue;  // rows are kept for reuse while hidden
    QLayout* l = r->layout();
    out.push_back({qobject_cast<QFrame*>(l->itemAt(0)->widget()),
                   qobject_cast<QLabel*>(l->itemAt(1)->widget()),
                   qobject_cast<QLabel*>(l->itemAt(2)->widget())});
  }
  return out;
}

// "name grade" per visible row, in panel order.
inline QStringList pack_row_texts(const SidePanel& panel) {
  QStringList out;
  for (const PackRow& r : pack_rows(panel))
    out << plain(r.name->text()) + " " + plain(r.badge->text());
  return out;
}

}  // namespace pellwyn::ui::probe
