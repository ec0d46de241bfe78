// What the user waits for with the whole program: the first window after a start, a pack written
// to the game's log reaching the panel, the memory a day of drafting holds, and the processor an
// idle overlay costs. The start-up and idle figures run the real binary; the draft figures run the
// overlay in this process against loopback services.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numeric>
#include <thread>

#include "app/arena_log_lines.h"
#include "app/child_process.h"
#include "app/overlay_app.h"
#include "core/config.h"
#include "core/json.h"
#include "data/scryfall.h"
#include "draft/session.h"
#include "platform/backend.h"
#include "services/fake_service.h"
#include "support/fake_services.h"
#include "ui/pack_rows.h"
#include "ui/side_panel.h"
#include "widget_bench_main.h"

namespace {

namespace fs = std::filesystem;
using namespace pellwyn;
using test::ArenaLogLines;
using test::card_name;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

fs::path temp_dir() {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // string literal. The caller removes the directory.
  char pattern[] = "/tmp/pellwyn-bench-XXXXXX";
  return ::mkdtemp(pattern);
}

// Home, data and config all lie under the throwaway directory, the offscreen platform needs no
// display, and the API address stays on the loopback interface.
std::map<std::string, std::string> child_env(const fs::path& home) {
  return {{"HOME", home.string()},
          {"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"QT_QPA_PLATFORM", "offscreen"},
          {"PELLWYN_API_BASE", "http://127.0.0.1:9"}};
}

// ---- the real program ---------------------------------------------------------------------------

// From the process start to the log line that says the first window is up.
void start_to_window(benchmark::State& state, std::vector<std::string> args, const char* window) {
  for (auto _ : state) {
    const fs::path home = temp_dir();
    test::ChildProcess child(PELLWYN_BINARY, args, child_env(home));
    const auto up = child.wait_for_text(window, std::chrono::seconds(30));
    if (!up) {
      state.SkipWithError("the first window never came up");
      break;
    }
    // With manual time just this span counts: from the child's start to the moment its text was
    // seen. Making the directory before it and stopping the child after it cost nothing in the
    // figure.
    state.SetIterationTime(std::chrono::duration<double>(*up - child.started()).count());
    child.stop(SIGTERM, std::chrono::seconds(10));
    fs::remove_all(home);
  }
}
void BM_StartToLoginWindow(benchmark::State& state) {
  // The text has to match what the program logs, class name included; if either changes, the wait
  // runs its 30 seconds and the benchmark is skipped with an error.
  start_to_window(state, {}, "window up: pellwyn::ui::LoginWindow");
}
void BM_StartToOverlaySkipAuth(benchmark::State& state) {
  start_to_window(state, {"--skip-auth"}, "window up: pellwyn::ui::SidePanel");
}
BENCHMARK(BM_StartToLoginWindow)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartToOverlaySkipAuth)
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

// Processor time the child has used, in seconds.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The second field is the program's name in parentheses, which may itself hold spaces or a
  // closing parenthesis. Cutting after the last one, and the space behind it, makes the third
  // field the first one read.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  // Skips fields 3 to 13, eleven in all, so the next two are 14 and 15: user and system time in
  // clock ticks. At 100 ticks a second, 250 and 50 ticks give 3 seconds.
  for (int i = 3; i < 14; ++i) fields >> skip;
  double user = 0, system = 0;
  fields >> user >> system;
  return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The overlay shown, no game running, for PELLWYN_BENCH_IDLE_S seconds (60 unless set).
void BM_IdleOverlayCpu(benchmark::State& state) {
  const char* env = std::getenv("PELLWYN_BENCH_IDLE_S");
  const double seconds = env ? std::atof(env) : 60.0;
  for (auto _ : state) {
    const fs::path home = temp_dir();
    test::ChildProcess child(PELLWYN_BINARY, {"--skip-auth"}, child_env(home));
    if (!child.wait_for_text("window up: pellwyn::ui::SidePanel", std::chrono::seconds(30))) {
      state.SkipWithError("the overlay never came up");
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));  // start-up work settles
    const double before = cpu_seconds(child.pid());
    const auto started = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double used = cpu_seconds(child.pid()) - before;
    // Divides by the time that really passed, as a sleep may overrun. 0.6 s of processor time over
    // 60 s gives 1.0; several busy threads together can exceed 100.
    state.counters["cpu_pct_of_one_core"] =
        100.0 * used / std::chrono::duration<double>(Clock::now() - started).count();
    state.counters["seconds"] = seconds;
    child.stop(SIGTERM, std::chrono::seconds(10));
    fs::remove_all(home);
  }
}
BENCHMARK(BM_IdleOverlayCpu)->Iterations(1)->Unit(benchmark::kSecond);

// ---- the overlay in this process ----------------------------------------------------------------

// A data directory, a game log, card and rating services with `cards` cards, and the product's
// service grading every pack.
struct World : ArenaLogLines {
  // The order matters: the data directory is set in the environment before the config calls, the
  // routes are added before the service starts, and the service starts before its address goes
  // into the config. overlay() is called on a finished World, so the saved config is already in
  // place.
  explicit World(int cards) : dir(temp_dir()) {
    // No pause between card requests, so loading the catalog does not hold up the benchmarks.
    data::set_scryfall_spacing(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    config::ensure_dirs();
    log = dir / "Player.log";
    std::ofstream(log) << "Initialize engine version: 2022.3.42f1\n";
    Json rows = Json::array(), ratings = Json::array();
    // With 300 cards the ids run from 101 to 400 and the win rates from 0.4803 to 0.57. The
    // benchmarks draw their packs from this same range.
    for (int id = 101; id < 101 + cards; ++id) {
      rows.push_back(test::tst_card_row(id));
      ratings.push_back({{"name", card_name(id)}, {"ever_drawn_win_rate", 0.45 + 0.0003 * id}});
    }
    card_services.search_pages["tst"] = {rows};
    card_services.ratings["TST|PremierDraft|primary"] = {200, ratings.dump()};
    service.server.Post("/api/draft/analyze", [](const auto& req, auto& res) {
      // Parsing without exceptions yields a discarded value on bad input. Each name in the pack
      // comes back with grade B and the first one as best, or an empty string when the pack is
      // empty.
      const Json body = Json::parse(req.body, nullptr, false);
      Json picks = Json::array();
      for (const auto& name : body.value("pack", Json::array()))
        picks.push_back({{"name", name}, {"grade", "B"}});
      res.set_content(
          Json{{"picks", picks}, {"best", picks.empty() ? Json("") : picks[0]["name"]}}.dump(),
          "application/json");
    });
    service.server.Post("/api/telemetry",
                        [](const auto&, auto& res) { res.set_content("{}", "application/json"); });
    service.start();
    Json cfg = config::load_config();
    cfg["log_path"] = log.string();
    cfg["api_base_url"] = service.url();
    config::save_config(cfg);
  }
  // An overlay made from this World has to be gone first, since its log, queue file and services
  // all belong here. Declaring it after the World gives that order.
  ~World() {
    service.stop();
    fs::remove_all(dir);
  }

  // The caller owns the overlay and calls shutdown() on it while the World still stands. Cards and
  // ratings both come from card_services, and the token is set before the overlay is shown.
  std::unique_ptr<app::OverlayApp> overlay(double poll_s) {
    app::OverlayOptions o;
    o.catalog_sources = {card_services.base(), "", card_services.base()};
    o.log_poll_interval_s = poll_s;
    o.telemetry.queue_path = dir / "telemetry_queue.json";
    auto overlay = std::make_unique<app::OverlayApp>(false, false, o);
    overlay->billing().set_token("bench-token");
    overlay->show_overlay(Json{{"email", "player@example.com"}});
    return overlay;
  }

  void append(const std::string& text) {
    // The stream is closed at the end of the statement, so the whole text is in the file when the
    // call returns and the log tail can find it.
    std::ofstream(log, std::ios::app | std::ios::binary) << text;
  }

  // Runs the event loop until `done` holds; false after 20 s.
  static bool wait(const std::function<bool()>& done) { return QTest::qWaitFor(done, 20000); }

  fs::path dir;
  fs::path log;
  test::FakeServices card_services;
  test::FakeService service;
};

// Counts direct children that have not been hidden themselves. isHidden does not depend on the
// parents being on screen, and rows kept in the host but hidden are left out.
std::size_t shown_rows(const ui::SidePanel& panel) {
  std::size_t n = 0;
  for (QWidget* row :
       panel.pack_rows()->rows_host()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!row->isHidden()) ++n;
  return n;
}

// A pack line appended to the log until the panel lists the pack; state.range(0) is the tail's
// poll interval in ms (250 as shipped; 5 shows the cost beyond the poll alone).
void BM_LogLineToPanel(benchmark::State& state) {
  const double POLL_S = static_cast<double>(state.range(0)) / 1000.0;
  World world(300);
  auto overlay = world.overlay(POLL_S);
  // Joining the event first and waiting for all 300 cards keeps the catalog's loading out of the
  // first pack's time.
  world.append(World::join_lines("PremierDraft_TST_20260102"));
  if (!World::wait([&] { return overlay->catalog().size() == 300u; })) {
    state.SkipWithError("the catalog never loaded");
    return;
  }
  std::vector<double> waits;
  int pick = 0;
  for (auto _ : state) {
    ++pick;
    // Pick 1 has 15 cards and pick 14 has 2; pick 15 starts the second pack with 15 again.
    // Neighbouring packs thus differ in size, which lets the row count tell the new pack from the
    // old.
    const int size = 15 - (pick - 1) % 14;
    std::vector<int> ids;
    // The ids are consecutive and wrap after 400, so a pack holds no duplicates: pick 1 shows 108
    // to 122.
    for (int i = 0; i < size; ++i) ids.push_back(101 + (pick * 7 + i) % 300);
    // Taken before the append, so the write to the log is part of the wait.
    const auto written = Clock::now();
    world.append(World::pack_line(1 + (pick - 1) / 14, 1 + (pick - 1) % 14, ids));
    // The session can move to the new pick before the panel has drawn it, so both must hold. The
    // wait also runs the event loop, without which the overlay on this thread would make no
    // progress.
    if (!World::wait([&] {
          return overlay->session().pick_number == 1 + (pick - 1) % 14 &&
                 shown_rows(overlay->panel()) == static_cast<std::size_t>(size);
        })) {
      state.SkipWithError("the pack never showed");
      break;
    }
    waits.push_back(ms(Clock::now() - written));
    state.SetIterationTime(waits.back() / 1000.0);
    // The pick and the rest of the analysis come after the time is set, so they are not measured,
    // and the next pack is not written while this one is still being graded.
    world.append(World::pick_line(1 + (pick - 1) / 14, 1 + (pick - 1) % 14, ids[0]));
    World::wait([&] { return !overlay->session().analyzing; });
  }
  // Nothing was measured if the first pack never showed, and neither the maximum nor the mean
  // exists for an empty list.
  if (waits.empty()) return;
  const double worst = *std::max_element(waits.begin(), waits.end());
  state.counters["mean_ms"] =
      std::accumulate(waits.begin(), waits.end(), 0.0) / static_cast<double>(waits.size());
  state.counters["worst_ms"] = worst;
  // A line may land just after a poll and wait a full interval. A worst case of 262 ms at a 250 ms
  // poll leaves 12 ms; a worst case shorter than the interval gives a negative number.
  state.counters["worst_beyond_poll_ms"] = worst - POLL_S * 1000.0;
  overlay->shutdown();
}
// Twenty-eight iterations make two packs of fourteen picks, so every size from 15 down to 2 is
// timed twice for each poll interval.
BENCHMARK(BM_LogLineToPanel)
    ->Arg(250)
    ->Arg(5)
    ->UseManualTime()
    ->Iterations(28)
    ->Unit(benchmark::kMillisecond);

// One 42-pick draft (three packs of fourteen), every pack graded by the service, the pool built.
bool scripted_draft(World& world, app::OverlayApp& overlay, int number) {
  // Drafts 0 to 9 become events ending in 20260110 to 20260119, so each draft has an event name of
  // its own.
  const std::string event = "PremierDraft_TST_202601" + std::to_string(10 + number);
  world.append(World::join_lines(event));
  std::vector<int> pool;
  for (int pack = 1; pack <= 3; ++pack) {
    for (int pick = 1; pick <= 14; ++pick) {
      std::vector<int> ids;
      // The ids depend on i and not on the pick, so each pack is the one before it without the
      // card just taken. In draft 0, pack 1 begins 161, 178; pick 1 takes 161 and pick 2 begins at
      // 178. The pack shrinks from 14 cards to one.
      for (int i = pick; i <= 14; ++i)
        ids.push_back(101 + (number * 31 + pack * 43 + i * 17) % 300);
      world.append(World::pack_line(pack, pick, ids));
      // Waiting for the analysis to end as well means every pack has been through grading before
      // its pick is written. A timeout here or below ends the draft with false.
      if (!World::wait([&] {
            return overlay.session().pack_number == pack && overlay.session().pick_number == pick &&
                   !overlay.session().analyzing;
          }))
        return false;
      world.append(World::pick_line(pack, pick, ids[0]));
      pool.push_back(ids[0]);
      // The size is compared and not the ids, so a card drafted twice counts twice; the pool ends
      // at 42.
      if (!World::wait([&] { return overlay.session().pool.size() == pool.size(); })) return false;
    }
  }
  world.append(World::complete_lines(event, pool));
  return World::wait([&] { return overlay.session().completed; });
}

void BM_TenDraftsMemory(benchmark::State& state) {
  for (auto _ : state) {
    World world(300);
    // One overlay takes all ten drafts, so whatever it keeps from one to the next shows up as
    // growth. The 20 ms poll keeps the 420 picks short.
    auto overlay = world.overlay(0.02);
    std::vector<double> rss_mb;
    for (int draft = 0; draft < 10; ++draft) {
      if (!scripted_draft(world, *overlay, draft)) {
        state.SkipWithError("a scripted draft stalled");
        return;
      }
      // Lets events still queued from the draft run before memory is read.
      QCoreApplication::processEvents();
      rss_mb.push_back(static_cast<double>(platform::rss_bytes()) / 1048576.0);
    }
    state.counters["rss_after_first_draft_mb"] = rss_mb.front();
    // Measured from the end of the first draft, so the catalog and whatever else is set up once
    // are not counted as growth.
    state.counters["growth_over_ten_drafts_mb"] = rss_mb.back() - rss_mb.front();
    state.counters["analyses"] = static_cast<double>(world.service.requests().size());
    overlay->shutdown();
  }
}
BENCHMARK(BM_TenDraftsMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return run_widget_benchmarks(argc, argv); }
