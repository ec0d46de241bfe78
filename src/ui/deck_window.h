#pragma once
// The deck window: the 40-card deck the service built from a finished pool, with a DECKLIST
// tab and a SIDEBOARD tab listing the pool cards left out of it.
#include <QPoint>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pellwyn::data {
class Catalog;
}

namespace pellwyn::ui {

inline constexpr int PIP_SIZE = 15;
inline constexpr const char* PIP_INK = "#1A1512";
inline constexpr const char* PIP_GENERIC = "#CAC5C0";

// The pip colour of a mana symbol; the generic colour for anything without one of its own.
QString pip_color(std::string_view symbol);
// The basic land named by a colour letter, or the key itself.
QString basic_land_name(std::string_view key);

// Symbols of a mana cost in braces notation, upper-cased, in written order.
std::vector<std::string> parse_cost(std::string_view cost);
// Whole-number mana value, used for sorting.
int cost_value(std::string_view cost);

// What one pip shows: its text and its background (a colour or a diagonal split gradient).
struct PipLook {
  QString text;
  QString background;
};
PipLook pip_look(const std::string& symbol);
// A row of pips, one per symbol, in written order.
QWidget* mana_widget(std::string_view cost, QWidget* parent = nullptr);

class DeckWindow : public QWidget {
  Q_OBJECT

 public:
  struct Row {
    QString text;
    QString style;  // "Head", "Row" or "Land"
    std::optional<std::string> mana_cost;
  };

  DeckWindow();

  void set_building();
  void set_error(const QString& message);
  // `data` is the service's deck answer, `pool` the pool's card names, `catalog` the set's
  // catalog (for mana costs) or null.
  void set_deck(const Json& data, const std::vector<std::string>& pool,
                const data::Catalog* catalog);

  QString title() const;
  QString subtitle() const;
  QString explanation() const;
  QString tab() const { return tab_; }
  const std::vector<Row>& deck_rows() const { return deck_rows_; }
  const std::vector<Row>& side_rows() const { return side_rows_; }
  // The rows the current tab shows, as their label texts, in order.
  QStringList shown_rows() const;
  void show_tab(const QString& tab);

 protected:
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void set_texts(const QString& title, const QString& subtitle, const QString& explanation);
  void clear_rows();

  std::optional<QPoint> drag_offset_;
  QString tab_ = "deck";
  std::vector<Row> deck_rows_;
  std::vector<Row> side_rows_;
  QLabel* title_ = nullptr;
  QLabel* sub_ = nullptr;
  QLabel* explain_ = nullptr;
  QPushButton* deck_tab_ = nullptr;
  QPushButton* side_tab_ = nullptr;
  QWidget* rows_host_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
};

}  // namespace pellwyn::ui
