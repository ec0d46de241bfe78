#include "ui/deck_window.h"

#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "data/catalog.h"
#include "ui/overlay_switches.h"
#include "ui/widgets.h"

namespace pellwyn::ui {

namespace {

const char* const STYLE = R"(
QWidget#Card { background: rgba(9,12,18,246); border: 1px solid rgba(212,175,106,0.22); border-radius: 14px; }
QLabel#Brand { color: #e8d5a3; font-family: Georgia, serif; font-size: 16px; font-weight: 600; }
QLabel#Title { color: #f2f5fa; font-size: 14px; font-weight: 700; }
QLabel#Sub { color: #8a94a3; font-size: 12px; }
QLabel#Explain { color: #c7d0dc; font-size: 12px; }
QLabel#Row { color: #e6ebf2; font-size: 12px; }
QLabel#Land { color: #9aa4b2; font-size: 12px; }
QLabel#Head { color: #6f7b8b; font-size: 10px; font-weight: 700; letter-spacing: 1px; }
QFrame#Explain { background: rgba(255,255,255,0.03); border: 1px solid rgba(255,255,255,0.08); border-radius: 10px; }
QLabel#Explain { border: none; background: transparent; }
QScrollArea { border: none; background: transparent; }
QScrollArea > QWidget > QWidget { background: transparent; }
QPushButton#Icon { background: transparent; border: none; color: #8a94a3; font-size: 15px; padding: 2px 8px; }
QPushButton#Icon:hover { color: #e8d5a3; }
QPushButton#Tab { background: transparent; color: #8a94a3; border: none; border-bottom: 2px solid transparent; padding: 7px 4px; font-size: 12px; font-weight: 700; letter-spacing: 0.4px; }
QPushButton#Tab:hover { color: #c7d0dc; }
QPushButton#Tab:checked { color: #e8d5a3; border-bottom: 2px solid #d4af6a; }
)";

const QString BUILDING_TITLE = QStringLiteral("Building your deck…");

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Counts beyond any real deck are clamped so a hostile answer cannot overflow the sums.
int count_of(const Json& v, int fallback) {
  if (v.is_number_integer()) return static_cast<int>(std::clamp<int64_t>(v.get<int64_t>(), -9999, 9999));
  if (v.is_number_float()) return static_cast<int>(std::clamp(v.get<double>(), -9999.0, 9999.0));
  return fallback;
}

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : std::string(); }

QString counted(int count, const std::string& name) {
  QString n = QString::fromStdString(name);
  return count > 1 ? QStringLiteral("%1x %2").arg(count).arg(n) : n;
}

QWidget* row_widget(const DeckWindow::Row& row) {
  auto* w = new QWidget;
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(8);
  auto* label = new QLabel(row.text);
  label->setObjectName(row.style);
  label->setWordWrap(true);
  h->addWidget(label, 1);
  if (row.mana_cost) h->addWidget(mana_widget(*row.mana_cost), 0, Qt::AlignVCenter);
  return w;
}

}  // namespace

QString pip_color(std::string_view symbol) {
  static const std::map<std::string_view, const char*> colors = {
      {"W", "#FFFBD5"}, {"U", "#AAE0FA"}, {"B", "#CBC2BF"},
      {"R", "#F9AA8F"}, {"G", "#9BD3AE"}, {"C", "#CAC5C0"}};
  auto it = colors.find(symbol);
  return QString::fromLatin1(it != colors.end() ? it->second : PIP_GENERIC);
}

QString basic_land_name(std::string_view key) {
  static const std::map<std::string_view, const char*> basics = {
      {"W", "Plains"}, {"U", "Island"}, {"B", "Swamp"}, {"R", "Mountain"}, {"G", "Forest"}};
  auto it = basics.find(key);
  return it != basics.end() ? QString::fromLatin1(it->second)
                            : QString::fromUtf8(key.data(), static_cast<int>(key.size()));
}

std::vector<std::string> parse_cost(std::string_view cost) {
  std::vector<std::string> symbols;
  std::string current;
  bool open = false;
  for (char c : cost) {
    if (c == '{') {
      current.clear();
      open = true;
    } else if (c == '}') {
      if (open && !current.empty())
        symbols.push_back(QString::fromStdString(current).toUpper().toStdString());
      current.clear();
      open = false;
    } else if (open) {
      current += c;
    }
  }
  return symbols;
}

int cost_value(std::string_view cost) {
  int total = 0;
  for (const auto& s : parse_cost(cost)) {
    if (all_digits(s)) {
      total += s.size() > 4 ? 9999 : std::stoi(s);
    } else if (s == "X") {
      continue;
    } else if (auto slash = s.find('/'); slash != std::string::npos) {
      std::string a = s.substr(0, slash), b = s.substr(slash + 1);
      if (all_digits(a) && a.size() <= 4) total += std::stoi(a);
      else if (all_digits(b) && b.size() <= 4) total += std::stoi(b);
      else total += 1;
    } else {
      total += 1;
    }
  }
  return total;
}

PipLook pip_look(const std::string& symbol) {
  PipLook look;
  QString sym = QString::fromStdString(symbol);
  look.text = sym.size() <= 2 ? sym : sym.left(1);
  auto slash = symbol.find('/');
  if (slash == std::string::npos) {
    look.background = pip_color(symbol);
    return look;
  }
  std::string first = symbol.substr(0, slash);
  std::string second = symbol.substr(slash + 1);
  if (second.empty()) second = "C";
  const bool numeric = all_digits(first);
  QString left = numeric ? QString::fromLatin1(PIP_GENERIC) : pip_color(first);
  QString right = pip_color(second);
  look.text = numeric ? QString::fromStdString(first) : QString();
  look.background = QStringLiteral(
                        "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:0.5 %1, "
                        "stop:0.5001 %2, stop:1 %2)")
                        .arg(left, right);
  return look;
}

QWidget* mana_widget(std::string_view cost, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(2);
  for (const auto& symbol : parse_cost(cost)) {
    PipLook look = pip_look(symbol);
    auto* pip = new QLabel(look.text);
    pip->setFixedSize(PIP_SIZE, PIP_SIZE);
    pip->setAlignment(Qt::AlignCenter);
    pip->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; font-size: 9px; "
                                      "font-weight: 800; border-radius: 7px; }")
                           .arg(QString::fromLatin1(PIP_INK), look.background));
    h->addWidget(pip);
  }
  return w;
}

DeckWindow::DeckWindow() : QWidget(nullptr) {
  setObjectName("Deck");
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedWidth(360);
  setStyleSheet(STYLE);

  auto* outer = column(this, 0);
  auto* card = new QWidget;
  card->setObjectName("Card");
  card->setAttribute(Qt::WA_StyledBackground);
  outer->addWidget(card);

  auto* col = column(card, 10, QMargins(16, 12, 16, 14));

  auto* header = new QHBoxLayout;
  QLabel* brand = label(QStringLiteral("Pellwyn · Deck"), "Brand");
  QPushButton* close = button(QStringLiteral("✕"), "Icon");
  connect(close, &QPushButton::clicked, this, &QWidget::hide);
  header->addWidget(brand);
  header->addStretch();
  header->addWidget(close);
  col->addLayout(header);

  title_ = label(BUILDING_TITLE, "Title", true);
  col->addWidget(title_);
  sub_ = label({}, "Sub", true);
  col->addWidget(sub_);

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
  connect(deck_tab_, &QPushButton::clicked, this, [this] { show_tab("deck"); });
  connect(side_tab_, &QPushButton::clicked, this, [this] { show_tab("side"); });
  col->addLayout(tabs);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setMinimumHeight(300);
  scroll->setMaximumHeight(460);
  rows_host_ = new QWidget;
  rows_ = new QVBoxLayout(rows_host_);
  rows_->setSpacing(4);
  rows_->addStretch();
  scroll->setWidget(rows_host_);
  col->addWidget(scroll, 1);
}

QString DeckWindow::title() const { return title_->text(); }
QString DeckWindow::subtitle() const { return sub_->text(); }
QString DeckWindow::explanation() const { return explain_->text(); }

QStringList DeckWindow::shown_rows() const {
  QStringList out;
  for (int i = 0; i < rows_->count(); ++i) {
    QWidget* w = rows_->itemAt(i)->widget();
    if (!w) continue;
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
  deck_rows_.clear();
  side_rows_.clear();
  clear_rows();
}

void DeckWindow::set_error(const QString& message) {
  set_texts(QStringLiteral("Couldn't build the deck"), message, QString());
  deck_rows_.clear();
  side_rows_.clear();
  clear_rows();
}

void DeckWindow::set_deck(const Json& data, const std::vector<std::string>& pool,
                          const data::Catalog* catalog) {
  const Json empty = Json::object();
  const Json& d = data.is_object() ? data : empty;

  QString colors;
  if (auto it = d.find("colors"); it != d.end() && it->is_array())
    for (const auto& c : *it) colors += QString::fromStdString(text_of(c));
  const QString title =
      colors.isEmpty() ? QStringLiteral("Recommended deck") : QStringLiteral("%1 deck").arg(colors);

  struct Spell {
    std::string name;
    int count;
    std::string cost;
  };
  std::vector<Spell> spells;
  if (auto it = d.find("spells"); it != d.end() && it->is_array()) {
    for (const auto& s : *it) {
      if (!s.is_object()) continue;
      std::string name = text_of(s.value("name", Json()));
      if (name.empty()) continue;
      std::string cost;
      if (catalog)
        if (CardPtr card = catalog->get_by_name(name)) cost = catalog->snapshot(card).mana_cost;
      spells.push_back({name, count_of(s.value("count", Json()), 1), cost});
    }
  }
  std::vector<std::pair<std::string, int>> lands;
  if (auto it = d.find("lands"); it != d.end() && it->is_object())
    for (const auto& [key, value] : it->items()) lands.emplace_back(key, count_of(value, 0));

  int spell_total = 0, land_total = 0;
  for (const auto& s : spells) spell_total += s.count;
  for (const auto& [key, n] : lands) land_total += n;

  std::stable_sort(spells.begin(), spells.end(), [](const Spell& a, const Spell& b) {
    int va = cost_value(a.cost), vb = cost_value(b.cost);
    if (va != vb) return va < vb;
    return QString::fromStdString(a.name).toLower() < QString::fromStdString(b.name).toLower();
  });

  deck_rows_.clear();
  deck_rows_.push_back({QStringLiteral("Maindeck"), "Head", std::nullopt});
  for (const auto& s : spells) deck_rows_.push_back({counted(s.count, s.name), "Row", s.cost});
  if (!lands.empty()) {
    deck_rows_.push_back({QStringLiteral("Lands"), "Head", std::nullopt});
    for (const auto& [key, n] : lands)
      if (n > 0)
        deck_rows_.push_back(
            {QStringLiteral("%1x %2").arg(n).arg(basic_land_name(key)), "Land", std::nullopt});
  }

  // Each pool card uses up one deck copy of its front face; what is left over is cut.
  // Keyed by front face, lower-cased: "A" and "A // B" are one card.
  std::map<std::string, int> in_deck;
  for (const auto& s : spells) in_deck[data::normalize_name(s.name)] += s.count;
  std::vector<std::pair<std::string, int>> cuts;  // distinct names in first-seen order
  int cut_total = 0;
  for (const auto& name : pool) {
    int& left = in_deck[data::normalize_name(name)];
    if (left > 0) {
      --left;
      continue;
    }
    ++cut_total;
    auto it = std::find_if(cuts.begin(), cuts.end(), [&](const auto& c) { return c.first == name; });
    if (it == cuts.end()) cuts.emplace_back(name, 1);
    else ++it->second;
  }
  std::stable_sort(cuts.begin(), cuts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  side_rows_.clear();
  if (!cuts.empty()) {
    side_rows_.push_back(
        {QStringLiteral("Take these %1 out of the deck").arg(cut_total), "Head", std::nullopt});
    for (const auto& [name, n] : cuts) side_rows_.push_back({counted(n, name), "Row", std::nullopt});
  }

  QString sub = QStringLiteral("%1 spells · %2 lands · %3 cards")
                    .arg(spell_total)
                    .arg(land_total)
                    .arg(spell_total + land_total);
  if (cut_total > 0) sub += QStringLiteral(" · %1 to cut").arg(cut_total);
  set_texts(title, sub, QString::fromStdString(text_of(d.value("reasoning", Json()))));
  show_tab("deck");
}

void DeckWindow::clear_rows() {
  while (rows_->count() > 1) {
    QLayoutItem* item = rows_->takeAt(0);
    delete item->widget();
    delete item;
  }
}

void DeckWindow::show_tab(const QString& tab) {
  tab_ = tab == "side" ? QStringLiteral("side") : QStringLiteral("deck");
  const bool deck = tab_ == "deck";
  deck_tab_->setChecked(deck);
  side_tab_->setChecked(!deck);
  clear_rows();
  const auto& rows = deck ? deck_rows_ : side_rows_;
  if (rows.empty()) {
    Row none{deck ? QStringLiteral("No cards yet.")
                  : QStringLiteral("Every card in the pool made the deck."),
             "Land", std::nullopt};
    rows_->insertWidget(rows_->count() - 1, row_widget(none));
    return;
  }
  for (const auto& row : rows) rows_->insertWidget(rows_->count() - 1, row_widget(row));
}

void DeckWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  hide_from_capture(this);
}

void DeckWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
  QWidget::mousePressEvent(event);
}

void DeckWindow::mouseMoveEvent(QMouseEvent* event) {
  if (drag_offset_ && (event->buttons() & Qt::LeftButton))
    move(event->globalPosition().toPoint() - *drag_offset_);
  QWidget::mouseMoveEvent(event);
}

void DeckWindow::mouseReleaseEvent(QMouseEvent* event) {
  drag_offset_.reset();
  QWidget::mouseReleaseEvent(event);
}

}  // namespace pellwyn::ui
