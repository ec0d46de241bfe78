// What the side panel shows for a draft: the state line, and the typed content each part renders.
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "draft/session.h"
#include "ui/call_box.h"
#include "ui/lane_chips.h"
#include "ui/pack_rows.h"
#include "ui/panel_look.h"
#include "ui/pool_view.h"
#include "ui/side_panel.h"
#include "ui/table_view.h"

namespace pellwyn::ui {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QString lowered(const std::string& text) { return qs(text).toLower(); }

// The letters are run together with no separator, so {"U", "B"} gives "UB". An empty list gives an
// empty string, which is why lane_chips checks for empty before adding its word.
QString joined(const std::vector<std::string>& letters) {
  QString out;
  for (const std::string& letter : letters) out += qs(letter);
  return out;
}

// A number still at 0 is shown as 1, so pack 0 and pick 0 read "Pack 1 · Pick 1".
QString pack_pick(const PanelSession& s) {
  return QStringLiteral("Pack %1 · Pick %2")
      .arg(s.pack_number == 0 ? 1 : s.pack_number)
      .arg(s.pick_number == 0 ? 1 : s.pick_number);
}

// Waiting ends with the first stored grade, even if the analysis is still running, so partial
// results are shown rather than held back.
bool waiting_for_grades(const PanelSession& s) { return s.analyzing && s.grades.empty(); }

// The order of the tests is the priority: a finished draft wins over a running analysis, and that
// wins over the pack and pick numbers.
QString friendly_state(const PanelSession& s) {
  if (s.completed) return QStringLiteral("Draft complete");
  if (waiting_for_grades(s)) return QStringLiteral("Reading the pack…");
  if (s.pack_size > 0) return pack_pick(s);
  return QStringLiteral("Waiting for a draft");
}

// The name is lowered before the lookup, so an entry is found only if its key is in lower case.
// The pointer leads into s.grades and must not outlive s; an empty or ungraded name gives null.
const PanelSession::Grade* grade_entry(const PanelSession& s, const std::string& name) {
  if (name.empty()) return nullptr;
  const auto it = s.grades.find(lowered(name).toStdString());
  return it == s.grades.end() ? nullptr : &it->second;
}

CallContent message(const QString& label, const QString& text) {
  CallContent call;
  call.label = label;
  call.text = text;
  return call;
}

// The cases run from least to most known: waiting, no service, an error, no graded best pick, then
// the real call. Each earlier case returns, so the code from to_pick on can rely on best not being
// null.
CallContent call_content(const PanelSession& s, bool waiting) {
  if (waiting) {
    return message(QStringLiteral("READING THE PACK"),
                   QStringLiteral("Pellwyn is grading these cards…"));
  }
  // A best pick without a stored grade counts as no pick at all.
  const PanelSession::Grade* best = grade_entry(s, s.best_pick);
  // An unreachable service ends here only if there is no grade to show. With one, the call goes on
  // and is marked offline further down.
  if (s.service_unreachable && best == nullptr) {
    return message(
        QStringLiteral("NO GRADES"),
        QStringLiteral("The Pellwyn service can't be reached right now, so this pack is "
                       "listed without grades. Pellwyn will try again on the next pack."));
  }
  // This comes before the best pick is looked at, so an error replaces the recommendation even
  // when a graded pick exists.
  if (!s.analyze_error.empty()) {
    return message(QStringLiteral("NO GRADES"),
                   QStringLiteral("Pellwyn couldn't grade this pack: %1. It will try again on the "
                                  "next pack.")
                       .arg(qs(s.analyze_error)));
  }
  if (best == nullptr) {
    return message(QStringLiteral("WAITING"),
                   QStringLiteral("Grades appear here when a pack opens. Seeing nothing? Turn on "
                                  "Detailed Logs (Plugin Support) in Arena → Settings → Account, "
                                  "then restart Arena."));
  }
  // A count of 0 is taken as 1. Two names need both a count of 2 or more and a second pick; with a
  // count of 2 and no second pick the call stays a plain "TAKE".
  const int to_pick = s.num_to_pick == 0 ? 1 : s.num_to_pick;
  const bool take_two = to_pick >= 2 && !s.second_pick.empty();
  CallContent call;
  call.label = take_two ? QStringLiteral("TAKE TWO") : QStringLiteral("TAKE");
  // Both names go into one arg() call, so a "%2" inside the first name would not be replaced by
  // the second.
  call.name = take_two ? QStringLiteral("%1 + %2").arg(qs(s.best_pick), qs(s.second_pick))
                       : qs(s.best_pick);
  // With two cards the grade shown is still that of the first.
  call.grade = qs(best->grade);
  call.text = qs(s.ai_summary);
  // A runner-up that is the best pick in other letter case is dropped, so the call never offers
  // the same name as its own alternative.
  if (!s.runner_up.empty() && lowered(s.runner_up) != lowered(s.best_pick)) {
    const PanelSession::Grade* next = grade_entry(s, s.runner_up);
    // This field is HTML, so the name and the reason are escaped; otherwise a "<" or "&" in either
    // would be read as markup.
    call.next_html = QStringLiteral("<b>Next:</b> ") + breakable(qs(s.runner_up)).toHtmlEscaped();
    if (next != nullptr && !next->reason.empty()) {
      call.next_html += QStringLiteral(" — ") + qs(next->reason).toHtmlEscaped();
    }
  }
  call.tone = Tone::Take;
  // Grades with the service out of reach were worked out on this computer.
  if (s.service_unreachable) {
    call.offline = true;
    call.status = QStringLiteral(
        "The Pellwyn service can't be reached right now, so Pellwyn graded this pack on this "
        "computer. It will ask the service again on the next pack.");
  }
  return call;
}

// Chips come in a fixed order, and one with nothing to say is left out. A commitment of "open"
// gives no lane chip, and trimmed() drops the trailing space when the lane has no colours.
std::vector<Chip> lane_chips(const PanelSession& s) {
  std::vector<Chip> chips;
  const QString commitment = qs(s.lane.commitment);
  if (!commitment.isEmpty() && commitment != QLatin1String("open")) {
    chips.push_back(
        {ChipKind::Lane, QStringLiteral("%1 %2").arg(commitment, qs(s.lane.colors)).trimmed()});
  }
  if (!s.colors_open.empty()) chips.push_back({ChipKind::Open, joined(s.colors_open) + " open"});
  if (!s.lane.contested.empty()) {
    chips.push_back({ChipKind::Contested, joined(s.lane.contested) + " contested"});
  }
  if (!s.lane.cut.empty()) chips.push_back({ChipKind::Cut, joined(s.lane.cut) + " cut"});
  return chips;
}

// Rows keep the order of s.advice, and the first num_to_pick of them are flagged, so that order
// must be best first. While waiting, each grade is "…" and no row is flagged.
std::vector<PackRowContent> row_contents(const PanelSession& s, bool waiting) {
  std::vector<PackRowContent> rows;
  // The maximum is taken before the cast: a negative count would otherwise turn into a huge
  // unsigned one and flag every row.
  const size_t top_rows = static_cast<size_t>(std::max(1, s.num_to_pick));
  for (size_t i = 0; i < s.advice.size(); ++i) {
    const Card& card = s.advice[i].card;
    rows.push_back({qs(card.name), waiting ? QStringLiteral("…") : qs(card.grade),
                    bar_background(card), !waiting && i < top_rows});
  }
  return rows;
}

// These words must equal the texts of the tab labels, because cycle_view finds the active tab by
// comparing them.
const char* tab_name(PanelView view) {
  switch (view) {
    case PanelView::Pack:
      return "PACK";
    case PanelView::Table:
      return "TABLE";
    case PanelView::Deck:
      return "DECK";
  }
  return "PACK";
}

}  // namespace

// Nothing is redrawn here; the flag takes effect at the next render or apply_view.
void SidePanel::set_in_draft(bool active) { in_draft_ = active; }

// Used for states without a live pack. It shows the pack side whatever tab was chosen, but leaves
// view_ alone, so the chosen tab comes back with the next live render.
void SidePanel::show_quiet(const QString& state, const QString& label, const QString& text) {
  w_.state->setText(state);
  chips_->render({});
  reset_views();
  call_->render(message(label, text));
  pack_rows_->render({});
  hide_plan_and_warning();
}

// A lock outranks everything, then a finished draft, then being outside a draft. A completed draft
// with fewer than MIN_POOL cards does not get the build button and falls through to the later
// cases.
void SidePanel::render(const PanelSession& s) {
  if (s.locked) {
    show_quiet(QStringLiteral("Locked"), QStringLiteral("LOCKED"),
               s.locked_reason.empty()
                   ? QStringLiteral("Sign in to unlock live grades for this event.")
                   : qs(s.locked_reason));
    return;
  }
  if (s.completed && s.pool_size >= static_cast<size_t>(draft::MIN_POOL)) {
    show_quiet(friendly_state(s), QStringLiteral("DRAFT COMPLETE"),
               QStringLiteral("%1 cards drafted. Build the 40 to register.").arg(s.pool_size));
    w_.build_btn->show();
    return;
  }
  w_.build_btn->hide();
  if (!in_draft_) {
    show_quiet(QStringLiteral("Waiting for a draft"), {}, {});
    return;
  }
  w_.state->setText(friendly_state(s));
  chips_->render(lane_chips(s));
  w_.tabs_host->show();
  table_view_->render(s.table);
  pool_view_->render(s.pool_read);
  // Worked out once and handed on, so the call, the rows and the plan agree on whether grades are
  // in.
  const bool waiting = waiting_for_grades(s);
  call_->render(call_content(s, waiting));
  pack_rows_->render(row_contents(s, waiting));
  render_plan(s, waiting);
  // This has to come last: it reads the warning text and plan_has_content_, which render_plan has
  // just set, and hides what the chosen tab does not show.
  apply_view();
}

QStringList SidePanel::chip_texts() const { return chips_->texts(); }

void SidePanel::reset_views() {
  w_.tabs_host->hide();
  table_view_->hide();
  pool_view_->hide();
  pack_rows_->show();
  call_->show();
}

// The flag and the text are cleared along with the widgets, since apply_view decides from them and
// a later tab change would bring stale content back.
void SidePanel::hide_plan_and_warning() {
  plan_has_content_ = false;
  w_.warn->setText({});
  w_.warn->hide();
  w_.plan->hide();
}

// While waiting, all three texts are treated as empty, so advice from an earlier pack does not
// stand beside a new one.
void SidePanel::render_plan(const PanelSession& s, bool waiting) {
  const QString warning = waiting ? QString() : qs(s.ai_warning);
  w_.warn->setText(warning.isEmpty() ? QString() : QStringLiteral("⚠ ") + warning);
  w_.warn->setVisible(!warning.isEmpty());

  const QString hole = waiting ? QString() : qs(s.lane.hole);
  const QString watch = waiting ? QString() : qs(s.lane.watch);
  w_.hole->setText(breakable(hole));
  w_.watch->setText(breakable(watch));
  w_.hole_cell->setVisible(!hole.isEmpty());
  w_.watch_cell->setVisible(!watch.isEmpty());
  // Kept as a member because apply_view must know it after the plan has been hidden for another
  // tab.
  plan_has_content_ = !hole.isEmpty() || !watch.isEmpty();
  w_.plan->setVisible(plan_has_content_);
}

// Outside a draft the pack side is forced, whatever view_ holds. The plan and the warning belong
// to that side and also need content of their own.
void SidePanel::apply_view() {
  const PanelView shown = in_draft_ ? view_ : PanelView::Pack;
  const bool pack = shown == PanelView::Pack;
  pack_rows_->setVisible(pack);
  call_->setVisible(pack);
  table_view_->setVisible(shown == PanelView::Table);
  pool_view_->setVisible(shown == PanelView::Deck);
  w_.plan->setVisible(pack && plan_has_content_);
  // The label's text doubles as the flag: it survives while the label is hidden, so the warning
  // returns with the PACK tab.
  w_.warn->setVisible(pack && !w_.warn->text().isEmpty());
  fit_height();
}

// Steps from pack to table to deck and round again. Outside a draft view_ and the tab marks still
// move on, though apply_view keeps showing the pack.
void SidePanel::cycle_view() {
  view_ = view_ == PanelView::Pack    ? PanelView::Table
          : view_ == PanelView::Table ? PanelView::Deck
                                      : PanelView::Pack;
  for (QLabel* tab : w_.tabs) {
    set_kind(tab, tab->text() == QLatin1String(tab_name(view_)) ? "TabOn" : "Tab");
  }
  apply_view();
}

}  // namespace pellwyn::ui
