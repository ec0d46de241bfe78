// What the side panel shows for a draft: state line, chips, call, rows, plan, TABLE and DECK.
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "data/text.h"
#include "draft/session.h"
#include "ui/side_panel.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace pellwyn::ui {

namespace {

using data::field;

constexpr const char* NO_COLOUR = "#3a4351";

const char* bar_colour(QChar letter) {
  switch (letter.unicode()) {
    case 'W': return "#d8d0b4";
    case 'U': return "#5f9bd6";
    case 'B': return "#8c7aa3";
    case 'R': return "#d3644a";
    case 'G': return "#5cae72";
    default: return nullptr;
  }
}

const char* tier_colour(const QString& tier) {
  static const std::pair<const char*, const char*> TIERS[] = {
      {"wide", "#3ddc84"}, {"open", "#b4e645"}, {"some", "#f5c542"},
      {"thin", "#ff8a65"}, {"cut", "#e53935"},  {"unknown", "#3a4351"}};
  for (const auto& [name, colour] : TIERS) {
    if (tier == QLatin1String(name)) return colour;
  }
  return nullptr;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

QString lowered(const std::string& text) { return qs(text).toLower(); }

// Outside data: a string as itself, a number in its shortest form, anything else as nothing.
QString text_of(const Json& value) {
  if (value.is_string()) return qs(value.get<std::string>());
  if (value.is_number_integer()) return QString::number(value.get<long long>());
  if (value.is_number()) return QString::number(value.get<double>());
  return {};
}

// A list of colour letters (or card names) given as an array of texts, or as one text.
QStringList texts_of(const Json& value) {
  QStringList out;
  if (value.is_array()) {
    for (const Json& item : value) {
      if (const QString t = text_of(item); !t.isEmpty()) out << t;
    }
  } else if (const QString t = text_of(value); !t.isEmpty()) {
    out << t;
  }
  return out;
}

std::optional<double> number_of(const Json& value) {
  if (value.is_number()) return value.get<double>();
  return std::nullopt;
}

QString count_text(const Json& value, int fallback) {
  const std::optional<double> n = number_of(value);
  if (!n || !std::isfinite(*n)) return QString::number(fallback);
  if (*n == std::floor(*n) && std::abs(*n) < 1e15) return QString::number(static_cast<long long>(*n));
  return QString::number(*n);
}

// Long unbroken words (a 200-character name from a bad row) would push the fixed-width panel
// wider; a zero-width space every few characters lets them wrap instead.
QString breakable(const QString& text) {
  constexpr int RUN = 18;
  QString out;
  out.reserve(text.size() + text.size() / RUN);
  int run = 0;
  for (QChar c : text) {
    run = c.isSpace() ? 0 : run + 1;
    if (run > RUN) {
      out += QChar(0x200B);
      run = 1;
    }
    out += c;
  }
  return out;
}

// Colours of a card in WUBRG order from `colors`, else `color_identity`.
std::vector<const char*> card_bar_colours(const Card& card) {
  const std::vector<std::string>& source = card.colors.empty() ? card.color_identity : card.colors;
  std::vector<const char*> out;
  for (char letter : WUBRG) {
    const bool has = std::any_of(source.begin(), source.end(), [&](const std::string& c) {
      return c.size() == 1 && c[0] == letter;
    });
    if (has) out.push_back(bar_colour(QChar::fromLatin1(letter)));
  }
  return out;
}

QString bar_background(const Card& card) {
  const std::vector<const char*> colours = card_bar_colours(card);
  if (colours.empty()) return QString::fromLatin1(NO_COLOUR);
  if (colours.size() == 1) return QString::fromLatin1(colours.front());
  return QStringLiteral("qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2)")
      .arg(QLatin1String(colours.front()), QLatin1String(colours.back()));
}

// Style sheets are parsed again on every assignment, so unchanged ones are left alone.
void set_sheet(QWidget* widget, const QString& sheet) {
  if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

// A style-sheet selector name; the widget is restyled only when it changes.
void set_kind(QWidget* widget, const char* object_name) {
  const QString name = QString::fromLatin1(object_name);
  if (widget->objectName() == name) return;
  widget->setObjectName(name);
  repolish(widget);
}

void set_grade_badge(QLabel* badge, const QString& grade, bool large) {
  const QString text = grade.isEmpty() ? QStringLiteral("?") : grade;
  badge->setText(text);
  const QString colour = grade_color(text).name();
  set_sheet(badge, QStringLiteral("color: %1; border: 1px solid %1; border-radius: 6px; "
                                  "font-size: %2px; font-weight: 800; "
                                  "background: rgba(0,0,0,0.28);")
                       .arg(colour)
                       .arg(large ? 13 : 11));
}

QLabel* grade_badge(bool large) {
  auto* badge = new QLabel;
  badge->setAlignment(Qt::AlignCenter);
  badge->setFixedSize(large ? QSize(36, 24) : QSize(32, 20));
  return badge;
}

QString pack_pick(const PanelSession& s) {
  return QStringLiteral("Pack %1 · Pick %2")
      .arg(s.pack_number == 0 ? 1 : s.pack_number)
      .arg(s.pick_number == 0 ? 1 : s.pick_number);
}

bool waiting_for_grades(const PanelSession& s) { return s.analyzing && s.grades.empty(); }

QString friendly_state(const PanelSession& s) {
  if (s.completed) return QStringLiteral("Draft complete");
  if (waiting_for_grades(s)) return QStringLiteral("Reading the pack…");
  if (s.pack_size > 0) return pack_pick(s);
  return QStringLiteral("Waiting for a draft");
}

const PanelSession::Grade* grade_entry(const PanelSession& s, const std::string& name) {
  if (name.empty()) return nullptr;
  const auto it = s.grades.find(lowered(name).toStdString());
  return it == s.grades.end() ? nullptr : &it->second;
}

}  // namespace

void SidePanel::set_in_draft(bool active) { in_draft_ = active; }

void SidePanel::render(const PanelSession& s) {
  if (s.locked) {
    w_.state->setText(QStringLiteral("Locked"));
    clear_chips();
    reset_views();
    show_message(QStringLiteral("LOCKED"),
                 s.locked_reason.empty()
                     ? QStringLiteral("Sign in to unlock live grades for this event.")
                     : qs(s.locked_reason));
    clear_rows();
    hide_plan_and_warning();
    return;
  }
  if (s.completed && s.pool_size >= static_cast<size_t>(draft::MIN_POOL)) {
    w_.state->setText(friendly_state(s));
    clear_chips();
    reset_views();
    show_message(QStringLiteral("DRAFT COMPLETE"),
                 QStringLiteral("%1 cards drafted. Build the 40 to register.").arg(s.pool_size));
    w_.build_btn->show();
    clear_rows();
    hide_plan_and_warning();
    return;
  }
  w_.build_btn->hide();
  if (!in_draft_) {
    w_.state->setText(QStringLiteral("Waiting for a draft"));
    clear_chips();
    reset_views();
    show_message({}, {});
    clear_rows();
    hide_plan_and_warning();
    return;
  }
  w_.state->setText(friendly_state(s));
  render_chips(s);
  w_.tabs_host->show();
  render_table(s.table);
  render_deck(s.pool_read);
  const bool waiting = waiting_for_grades(s);
  render_call(s, waiting);
  clear_rows();
  const size_t top_rows = static_cast<size_t>(std::max(1, s.num_to_pick));
  for (size_t i = 0; i < s.advice.size(); ++i) {
    add_row(s.advice[i].card, !waiting && i < top_rows, waiting);
  }
  render_plan(s, waiting);
  apply_view();
}

QStringList SidePanel::chip_texts() const {
  QStringList out;
  for (const QLabel* chip : chip_labels_) out << chip->property("chip_text").toString();
  return out;
}

void SidePanel::clear_chips() {
  for (QLabel* chip : chip_labels_) chip->hide();
  chip_labels_.clear();
  w_.chips_host->hide();
}

void SidePanel::render_chips(const PanelSession& s) {
  clear_chips();
  std::vector<std::pair<const char*, QString>> chips;
  const QString commitment = text_of(field(s.lane, "commitment"));
  if (!commitment.isEmpty() && commitment != QLatin1String("open")) {
    const QString colours = texts_of(field(s.lane, "colors")).join(QString());
    chips.emplace_back("ChipLane", QStringLiteral("%1 %2").arg(commitment, colours).trimmed());
  }
  QStringList open;
  for (const std::string& letter : s.colors_open) open << qs(letter);
  if (!open.isEmpty()) chips.emplace_back("ChipOpen", open.join(QString()) + " open");
  if (const QStringList c = texts_of(field(s.lane, "contested")); !c.isEmpty()) {
    chips.emplace_back("ChipContested", c.join(QString()) + " contested");
  }
  if (const QStringList c = texts_of(field(s.lane, "cut")); !c.isEmpty()) {
    chips.emplace_back("ChipCut", c.join(QString()) + " cut");
  }
  for (size_t i = 0; i < chips.size(); ++i) {
    if (i == chip_pool_.size()) {
      QLabel* chip = label({}, chips[i].first);
      chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
      chips_->addWidget(chip, static_cast<int>(i / 3), static_cast<int>(i % 3));
      chip_pool_.push_back(chip);
    }
    QLabel* chip = chip_pool_[i];
    set_kind(chip, chips[i].first);
    chip->setProperty("chip_text", chips[i].second);
    // A chip never wider than the card: overlong texts from the service are elided.
    chip->ensurePolished();
    const int room = WIDTH - 2 * 16 - 2 * 8 - 2;
    chip->setText(chip->fontMetrics().elidedText(chips[i].second, Qt::ElideRight, room));
    chip->show();
    chip_labels_.push_back(chip);
  }
  w_.chips_host->setVisible(!chips.empty());
}

void SidePanel::reset_views() {
  w_.tabs_host->hide();
  w_.table_view->hide();
  w_.deck_view->hide();
  w_.scroll->show();
  w_.explain_box->show();
}

void SidePanel::set_tone(const char* tone) {
  const QString value = QString::fromLatin1(tone);
  if (value == tone_) return;
  tone_ = value;
  w_.explain_box->setProperty("tone", value);
  repolish(w_.explain_box);
  repolish(w_.call_label);
}

void SidePanel::clear_badge() { w_.call_grade_host->hide(); }

void SidePanel::show_message(const QString& label, const QString& text, const char* tone) {
  w_.call_label->setText(label);
  w_.call_name->hide();
  clear_badge();
  w_.explain->setText(text);
  w_.explain->setVisible(!text.isEmpty());
  w_.call_next->hide();
  set_tone(tone);
}

void SidePanel::render_call(const PanelSession& s, bool waiting) {
  if (waiting) {
    show_message(QStringLiteral("READING THE PACK"), QStringLiteral("Pellwyn is grading these cards…"));
    return;
  }
  if (!s.analyze_error.empty()) {
    show_message(QStringLiteral("NO GRADES"),
                 QStringLiteral("Pellwyn couldn't grade this pack: %1. It will try again on the "
                                "next pack.")
                     .arg(qs(s.analyze_error)));
    return;
  }
  const PanelSession::Grade* best = grade_entry(s, s.best_pick);
  if (best == nullptr) {
    show_message(QStringLiteral("WAITING"),
                 QStringLiteral("Grades appear here when a pack opens. Seeing nothing? Turn on "
                                "Detailed Logs (Plugin Support) in Arena → Settings → Account, "
                                "then restart Arena."));
    return;
  }
  const int to_pick = s.num_to_pick == 0 ? 1 : s.num_to_pick;
  const bool take_two = to_pick >= 2 && !s.second_pick.empty();
  w_.call_label->setText(take_two ? QStringLiteral("TAKE TWO") : QStringLiteral("TAKE"));
  w_.call_name->setText(breakable(take_two ? QStringLiteral("%1 + %2").arg(qs(s.best_pick), qs(s.second_pick))
                                           : qs(s.best_pick)));
  w_.call_name->show();

  if (call_badge_ == nullptr) {
    call_badge_ = grade_badge(true);
    call_grade_->addWidget(call_badge_);
  }
  set_grade_badge(call_badge_, qs(best->grade), true);
  w_.call_grade_host->show();

  w_.explain->setText(qs(s.ai_summary));
  w_.explain->setVisible(!s.ai_summary.empty());

  if (!s.runner_up.empty() && lowered(s.runner_up) != lowered(s.best_pick)) {
    const PanelSession::Grade* next = grade_entry(s, s.runner_up);
    QString html = QStringLiteral("<b>Next:</b> ") + breakable(qs(s.runner_up)).toHtmlEscaped();
    if (next != nullptr && !next->reason.empty()) {
      html += QStringLiteral(" — ") + qs(next->reason).toHtmlEscaped();
    }
    w_.call_next->setText(html);
    w_.call_next->show();
  } else {
    w_.call_next->hide();
  }
  set_tone("take");
}

void SidePanel::clear_rows() {
  for (size_t i = 0; i < pack_rows_shown_; ++i) pack_rows_[i].row->hide();
  pack_rows_shown_ = 0;
}

void SidePanel::add_row(const Card& card, bool top, bool waiting) {
  if (pack_rows_shown_ == pack_rows_.size()) {
    PackRow r;
    r.row = new QWidget;
    auto* layout = new QHBoxLayout(r.row);
    layout->setContentsMargins(2, 3, 2, 3);
    layout->setSpacing(9);
    r.bar = new QFrame;
    r.bar->setObjectName(QStringLiteral("RowBar"));
    r.bar->setFixedSize(3, 16);
    layout->addWidget(r.bar, 0, Qt::AlignVCenter);
    r.name = label({}, "RowName", true);
    layout->addWidget(r.name, 1);
    r.badge = grade_badge(false);
    layout->addWidget(r.badge, 0, Qt::AlignVCenter);
    rows_->insertWidget(rows_->count() - 1, r.row);  // above the closing stretch
    pack_rows_.push_back(r);
  }
  const PackRow& r = pack_rows_[pack_rows_shown_++];
  set_sheet(r.bar, QStringLiteral("background: %1;").arg(bar_background(card)));
  set_kind(r.name, top ? "RowNameTop" : "RowName");
  r.name->setText(breakable(qs(card.name)));
  set_grade_badge(r.badge, waiting ? QStringLiteral("…") : qs(card.grade), false);
  r.row->show();
}

void SidePanel::hide_plan_and_warning() {
  plan_has_content_ = false;
  w_.warn->setText({});
  w_.warn->hide();
  w_.plan->hide();
}

void SidePanel::render_plan(const PanelSession& s, bool waiting) {
  const QString warning = waiting ? QString() : qs(s.ai_warning);
  w_.warn->setText(warning.isEmpty() ? QString() : QStringLiteral("⚠ ") + warning);
  w_.warn->setVisible(!warning.isEmpty());

  const QString hole = waiting ? QString() : text_of(field(s.lane, "hole"));
  const QString watch = waiting ? QString() : text_of(field(s.lane, "watch"));
  w_.hole->setText(breakable(hole));
  w_.watch->setText(breakable(watch));
  w_.hole_cell->setVisible(!hole.isEmpty());
  w_.watch_cell->setVisible(!watch.isEmpty());
  plan_has_content_ = !hole.isEmpty() || !watch.isEmpty();
  w_.plan->setVisible(plan_has_content_);
}

void SidePanel::apply_view() {
  const QString shown = in_draft_ ? view_ : QStringLiteral("pack");
  const bool pack = shown == QLatin1String("pack");
  w_.scroll->setVisible(pack);
  w_.explain_box->setVisible(pack);
  w_.table_view->setVisible(shown == QLatin1String("table"));
  w_.deck_view->setVisible(shown == QLatin1String("deck"));
  w_.plan->setVisible(pack && plan_has_content_);
  w_.warn->setVisible(pack && !w_.warn->text().isEmpty());
  fit_height();
}

void SidePanel::cycle_view() {
  static const QString VIEWS[] = {QStringLiteral("pack"), QStringLiteral("table"),
                                  QStringLiteral("deck")};
  size_t current = 0;
  while (current < 3 && VIEWS[current] != view_) ++current;
  current = (current + 1) % 3;
  view_ = VIEWS[current];
  for (size_t i = 0; i < w_.tabs.size(); ++i) {
    set_kind(w_.tabs[i], i == current ? "TabOn" : "Tab");
  }
  apply_view();
}

SidePanel::TableRow SidePanel::new_table_row() {
  TableRow r;
  r.row = new QWidget;
  auto* layout = new QHBoxLayout(r.row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  r.letter = label({}, "ReadColour");
  r.letter->setFixedWidth(12);
  layout->addWidget(r.letter);

  auto* track = new QFrame;
  track->setObjectName(QStringLiteral("Track"));
  track->setFixedHeight(6);
  track->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  r.track = new QHBoxLayout(track);
  r.track->setContentsMargins(0, 0, 0, 0);
  r.track->setSpacing(0);
  r.fill = new QFrame;
  r.fill->setObjectName(QStringLiteral("Fill"));
  r.track->addWidget(r.fill, 1);
  r.track->addStretch(1);
  layout->addWidget(track, 1, Qt::AlignVCenter);

  r.score = label({}, "ReadScore");
  r.score->setFixedWidth(24);
  r.score->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(r.score);

  r.tier = label({}, "ReadTier");
  r.tier->setFixedWidth(52);
  layout->addWidget(r.tier);
  table_rows_->addWidget(r.row);
  return r;
}

void SidePanel::render_table(const Json& table) {
  for (const TableRow& r : table_rows_pool_) r.row->hide();
  const Json& colours = field(table, "colours");
  std::vector<const Json*> entries;
  if (colours.is_array()) {
    for (const Json& entry : colours) {
      if (entry.is_object()) entries.push_back(&entry);
    }
  }
  if (entries.empty()) {
    w_.table_head->setText(QStringLiteral("NOTHING SEEN YET"));
    w_.table_note->setText(QStringLiteral(
        "The read builds as packs come round. Nothing to say on the first few picks."));
    w_.table_note->show();
    return;
  }

  QStringList head;
  const QString pack = text_of(field(table, "pack"));
  head << QStringLiteral("PACK %1").arg(pack.isEmpty() || pack == QLatin1String("0") ? QStringLiteral("?") : pack);
  if (const QString from = text_of(field(table, "from")); !from.isEmpty()) {
    head << QStringLiteral("FROM THE %1").arg(from);
  }
  const std::optional<double> wheels = number_of(field(table, "wheelsAt"));
  if (wheels && *wheels != 0 && *wheels == std::floor(*wheels) && std::abs(*wheels) < 1e9) {
    head << QStringLiteral("WHEELS AT P%1").arg(static_cast<long long>(*wheels));
  } else {
    head << QStringLiteral("NO WHEEL");
  }
  if (const Json& bots = field(table, "bots"); bots.is_boolean() && bots.get<bool>()) {
    head << QStringLiteral("BOTS — WEAK EVIDENCE");
  }
  w_.table_head->setText(head.join(QStringLiteral("  ·  ")));

  auto score_of = [](const Json* entry) { return number_of(field(*entry, "score")).value_or(0.0); };
  auto colour_of = [](const Json* entry) {
    const QString c = text_of(field(*entry, "colour"));
    return c.isEmpty() ? QStringLiteral("?") : c;
  };
  double top = 1.0;
  for (const Json* entry : entries) top = std::max(top, score_of(entry));

  for (size_t i = 0; i < entries.size(); ++i) {
    const Json* entry = entries[i];
    if (i == table_rows_pool_.size()) table_rows_pool_.push_back(new_table_row());
    const TableRow& r = table_rows_pool_[i];

    const QString colour = colour_of(entry);
    r.letter->setText(colour);
    const char* bar = colour.size() == 1 ? bar_colour(colour[0]) : nullptr;
    set_sheet(r.letter, QStringLiteral("color: %1;").arg(QLatin1String(bar ? bar : "#8a94a3")));

    const QString tier = text_of(field(*entry, "tier"));
    const char* tier_col = tier_colour(tier.toLower());
    set_sheet(r.fill, QStringLiteral("background: %1; border-radius: 3px;")
                          .arg(QLatin1String(tier_col ? tier_col : NO_COLOUR)));
    const double score = score_of(entry);
    // Round half to even; outlandish scores are held to the track's ends.
    const double scaled = std::clamp(score / top * 100.0, 0.0, 100.0);
    const int p = static_cast<int>(std::nearbyint(scaled));
    r.track->setStretch(0, std::max(1, p));
    r.track->setStretch(1, std::max(1, 100 - p));

    r.score->setText(QString::number(score, 'f', 1));
    r.tier->setText(tier.toUpper());
    set_sheet(r.tier, QStringLiteral("color: %1;").arg(QLatin1String(tier_col ? tier_col : "#6f7b8b")));
    r.row->show();
  }

  std::vector<const Json*> ranked = entries;
  std::stable_sort(ranked.begin(), ranked.end(),
                   [&](const Json* a, const Json* b) { return score_of(a) > score_of(b); });
  QStringList note;
  for (size_t i = 0; i < std::min<size_t>(2, ranked.size()); ++i) {
    QStringList items = texts_of(field(*ranked[i], "late")).mid(0, 2);
    if (const QStringList wheeled = texts_of(field(*ranked[i], "wheeled")); !wheeled.isEmpty()) {
      items << QStringLiteral("%1 wheeled").arg(wheeled.front());
    }
    if (!items.isEmpty()) note << QStringLiteral("%1: %2").arg(colour_of(ranked[i]), items.join(", "));
  }
  if (const QString cuts = text_of(field(table, "cuts")).trimmed(); !cuts.isEmpty()) {
    note << QString(cuts).replace(QStringLiteral("P1 cuts:"), QStringLiteral("Your pack 1 cuts:"));
  }
  w_.table_note->setText(breakable(note.join(QStringLiteral("  ·  "))));
  w_.table_note->setVisible(!note.isEmpty());
}

void SidePanel::render_deck(const Json& pool_read) {
  if (!pool_read.is_object() || pool_read.empty()) {
    w_.deck_stats_host->hide();
    w_.deck_curve->setText({});
    w_.deck_short->setText(QStringLiteral("Nothing drafted yet."));
    return;
  }
  auto count = [&](const char* key) { return count_text(field(pool_read, key), 0); };
  const std::pair<const char*, QString> stats[] = {
      {"PLAYABLES",
       QStringLiteral("%1/%2").arg(count("playables"), count_text(field(pool_read, "target"), 23))},
      {"CREATURES", count("creatures")},
      {"REMOVAL", count("removal")},
      {"LEFT TO TAKE", count("cardsLeft")},
      {"TRICKS", count("tricks")},
      {"FIXING", count("fixing")},
  };
  if (deck_values_.empty()) {
    for (int i = 0; i < 6; ++i) {
      auto* cell = new QWidget;
      auto* layout = new QVBoxLayout(cell);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->setSpacing(1);
      layout->addWidget(label(QString::fromLatin1(stats[i].first), "StatKey"));
      deck_values_.push_back(label({}, "StatVal"));
      layout->addWidget(deck_values_.back());
      deck_stats_->addWidget(cell, i / 3, i % 3);
    }
  }
  for (int i = 0; i < 6; ++i) deck_values_[i]->setText(stats[i].second);
  w_.deck_stats_host->show();

  const Json& curve = field(pool_read, "curve");
  QStringList parts{QStringLiteral("Curve")};
  for (const char* bucket : {"1", "2", "3", "4", "5", "6+"}) {
    parts << QStringLiteral("%1:%2").arg(QLatin1String(bucket), count_text(field(curve, bucket), 0));
  }
  w_.deck_curve->setText(parts.join(QStringLiteral("   ")));

  const QStringList short_on = texts_of(field(pool_read, "shortOn"));
  w_.deck_short->setText(short_on.isEmpty()
                             ? QStringLiteral("Nothing glaring missing.")
                             : breakable(QStringLiteral("Short on %1.").arg(short_on.join(", "))));
}

}  // namespace pellwyn::ui
