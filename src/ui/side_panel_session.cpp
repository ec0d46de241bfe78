// Takes what the panel draws from the live draft session.
#include "draft/session.h"
#include "ui/side_panel.h"

namespace pellwyn::ui {

// Builds a fresh PanelSession on each call, so render and its helpers need nothing from the draft
// session itself.
PanelSession panel_session(const draft::DraftSession& session) {
  PanelSession s;
  s.locked = session.locked;
  s.locked_reason = session.locked_reason;
  s.completed = session.completed;
  s.pool_size = session.pool.size();
  s.pack_size = session.pack.size();
  s.pack_number = session.pack_number;
  s.pick_number = session.pick_number;
  s.num_to_pick = session.num_to_pick;
  s.analyzing = session.analyzing;
  // Keys are carried over as they are, and grade_entry later searches them with a lowered name. Of
  // each verdict just the grade and the reason are taken.
  for (const auto& [name, verdict] : session.grades) {
    s.grades.emplace(name, PanelSession::Grade{verdict.grade, verdict.reason});
  }
  s.best_pick = session.best_pick;
  s.second_pick = session.second_pick;
  s.runner_up = session.runner_up;
  s.ai_summary = session.ai_summary;
  s.ai_warning = session.ai_warning;
  s.analyze_error = session.analyze_error;
  s.service_unreachable = session.service_unreachable;
  s.colors_open = session.colors_open;
  s.lane = session.lane;
  s.table = session.table;
  s.pool_read = session.pool_read;
  // The order is passed on unchanged, and row_contents flags rows by their position in it.
  s.advice = session.advice();
  return s;
}

void SidePanel::render_session(const draft::DraftSession& session, const QString& /*status*/) {
  render(panel_session(session));
}

}  // namespace pellwyn::ui
