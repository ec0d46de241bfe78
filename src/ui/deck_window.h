#pragma once
// The deck window: the 40-card deck the service built from a finished pool, with a DECKLIST
// tab and a SIDEBOARD tab listing the pool cards left out of it. The plan itself is worked out
// in draft/deck_plan; this window only draws it.
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "core/json.h"
#include "draft/deck_plan.h"
#include "ui/overlay_window.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pellwyn::data {
class Catalog;
}

namespace pellwyn::ui {

enum class DeckTab { Decklist, Sideboard };

class DeckWindow : public OverlayWindow {
  Q_OBJECT

 public:
  // The backend keeps the window out of captures; tests pass their own.
  explicit DeckWindow(platform::Backend& backend = platform::backend());

  void set_building();
  void set_error(const QString& message);
  // `offline`: built on this computer because the service could not be reached, which the
  // window says with an "offline" tag and a status line.
  void show_plan(const draft::DeckPlan& plan, bool offline = false);

  QString title() const;
  QString subtitle() const;
  QString explanation() const;
  bool offline() const;
  QLabel* offline_tag() const { return offline_; }
  QLabel* status() const { return status_; }
  DeckTab tab() const { return tab_; }
  const std::vector<draft::DeckRow>& deck_rows() const { return plan_.deck_rows; }
  const std::vector<draft::DeckRow>& side_rows() const { return plan_.side_rows; }
  // The rows the current tab shows, as their label texts, in order.
  QStringList shown_rows() const;
  void show_tab(DeckTab tab);

 private:
  void set_texts(const QString& title, const QString& subtitle, const QString& explanation);
  void clear_rows();
  void set_offline(bool offline);

  DeckTab tab_ = DeckTab::Decklist;
  draft::DeckPlan plan_;
  QLabel* title_ = nullptr;
  QLabel* sub_ = nullptr;
  QLabel* explain_ = nullptr;
  QLabel* offline_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* deck_tab_ = nullptr;
  QPushButton* side_tab_ = nullptr;
  QWidget* rows_host_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
};

}  // namespace pellwyn::ui
