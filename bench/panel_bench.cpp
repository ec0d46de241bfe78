// The side panel is redrawn from the session after every log event, vision pass and worker status
// report, so a render must stay well inside one frame: for a usual pack, and for the longest pack
// the log reader accepts.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "arena/log_parser.h"
#include "data/catalog.h"
#include "draft/session.h"
#include "ui/side_panel.h"
#include "widget_bench_main.h"

namespace {

using namespace pellwyn;

// The service's answer grading every card of a pack of `cards` cards.
Json analysis(int cards) {
  static const char* const GRADES[] = {"A",  "B+", "B", "B-", "C+", "C", "C", "C-",
                                       "D+", "C",  "D", "D-", "F",  "C", "B"};
  Json picks = Json::array();
  for (int i = 0; i < cards; ++i) {
    picks.push_back({{"name", "Unknown " + std::to_string(100 + i)},
                     {"grade", GRADES[i % std::size(GRADES)]},
                     {"reason", "A reason the service gives for this card."}});
  }
  return {{"picks", picks},
          {"best", "Unknown 100"},
          {"second", "Unknown 101"},
          {"runnerUp", "Unknown 102"},
          {"summary", "A bomb in your lane: white has flowed since pick 4."},
          {"warning", "Light on two-drops."},
          {"colorsOpen", {"W", "U"}},
          {"lane",
           {{"commitment", "Leaning"},
            {"colors", "WU"},
            {"contested", {"B"}},
            {"cut", {"R"}},
            {"hole", "Two-drops"},
            {"watch", "Blue flyers"}}},
          {"table",
           {{"pack", 2},
            {"from", "LEFT"},
            {"wheelsAt", 10},
            {"bots", false},
            {"cuts", "P1 cuts: red"},
            {"colours",
             {{{"colour", "W"},
               {"score", 8.4},
               {"tier", "wide"},
               {"late", {"A", "B"}},
               {"wheeled", {"C"}}},
              {{"colour", "U"}, {"score", 6.1}, {"tier", "open"}},
              {{"colour", "B"}, {"score", 3.0}, {"tier", "some"}},
              {{"colour", "R"}, {"score", 1.2}, {"tier", "thin"}},
              {{"colour", "G"}, {"score", 0.0}, {"tier", "cut"}}}}}},
          {"pool",
           {{"playables", 12},
            {"target", 23},
            {"creatures", 9},
            {"removal", 3},
            {"cardsLeft", 27},
            {"tricks", 1},
            {"fixing", 0},
            {"curve", {{"1", 1}, {"2", 3}, {"3", 4}, {"4", 2}, {"5", 1}, {"6+", 1}}},
            {"shortOn", {"two-drops", "removal"}}}}};
}

// state.range(0): 0 = the call alone, 1 = the call plus the event-loop turn that lays out and
// paints what it built.
void render_graded_pack(benchmark::State& state, int cards) {
  data::Catalog catalog(
      data::CatalogSources{"http://127.0.0.1:1", "http://127.0.0.1:1", "http://127.0.0.1:1"});
  draft::DraftSession session(catalog);
  std::vector<int64_t> ids;
  for (int i = 0; i < cards; ++i) ids.push_back(100 + i);
  session.apply_log_pack(2, 3, ids, 2);
  session.set_analysis(analysis(cards));

  ui::SidePanel panel;
  panel.set_in_draft(true);
  panel.show();
  panel.render_session(session);
  QCoreApplication::processEvents();
  const bool with_events = state.range(0) == 1;
  for (auto _ : state) {
    panel.render_session(session);
    if (with_events) QCoreApplication::processEvents();
  }
}

void BM_RenderGradedPack(benchmark::State& state) { render_graded_pack(state, 15); }
BENCHMARK(BM_RenderGradedPack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RenderLargestPack(benchmark::State& state) {
  render_graded_pack(state, static_cast<int>(pellwyn::arena::MAX_PACK_CARDS));
  state.counters["cards"] = static_cast<double>(pellwyn::arena::MAX_PACK_CARDS);
}
BENCHMARK(BM_RenderLargestPack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
