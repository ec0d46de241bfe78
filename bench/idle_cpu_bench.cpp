// With the game's window open and no draft, the program should cost next to nothing: the game
// tracker ticks four times a second and the vision loop idles. This measures the real pellwyn
// process, signed in, beside the simulated game, over 60 seconds of its own processor time (user
// and system, all threads), after its windows are up and it has settled.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <fstream>
#include <iostream>
#include <sstream>

#include "e2e/e2e_world.h"
#include "services/fake_service.h"

namespace {

using namespace pellwyn;
using namespace std::chrono_literals;

e2e::World* world = nullptr;

// The process's processor time so far, in seconds; negative when it cannot be read.
double cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // state ... cmajflt
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

void BM_IdleWithTheGameOpen(benchmark::State& state) {
  e2e::Process* program = world->program();
  for (auto _ : state) {
    const double before = cpu_seconds(program->pid());
    const auto start = std::chrono::steady_clock::now();
    // The program runs on its own; this process only waits out the minute.
    std::this_thread::sleep_for(60s);
    const double used = cpu_seconds(program->pid()) - before;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (before < 0 || !program->running()) state.SkipWithError("the program is gone");
    state.SetIterationTime(wall);
    state.counters["cpu_percent_of_one_core"] = 100.0 * used / wall;
  }
  state.SetLabel("pellwyn signed in, game window open, no draft");
}
BENCHMARK(BM_IdleWithTheGameOpen)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The credential store runs on Qt's threads and reaches the world's session bus.
  auto app = std::make_unique<QCoreApplication>(argc, argv);
  std::string why;
  auto started = e2e::World::start(1920, 1080, /*compositor=*/true, &why);
  if (!started) {
    std::cerr << "no desktop for the run: " << why << "\n";
    return 1;
  }
  world = started.get();
  test::FakeService service;
  service.server.Get("/api/me", [](const auto&, auto& res) {
    res.set_content(R"({"email": "player@example.com"})", "application/json");
  });
  service.server.Post("/api/telemetry",
                      [](const auto&, auto& res) { res.set_content("{}", "application/json"); });
  service.server.Get("/api/app/version", [](const auto&, auto& res) { res.status = 204; });
  service.start();
  std::filesystem::create_directories(world->data_dir());
  std::ofstream(world->data_dir() / "config.json")
      << R"({"api_base_url": ")" << service.url() << R"("})";
  if (!world->store_sign_in("idle-token", "player@example.com") ||
      !world->start_game({60, 80, 1280, 720})) {
    std::cerr << "the sign-in or the game could not be set up\n";
    return 1;
  }
  e2e::Process* program = world->start_program(PELLWYN_BINARY);
  const bool up = e2e::wait_until(
      [&] {
        for (const auto& w : world->x().shown_windows(program->pid()))
          if (w.rect.width() == 320) return true;
        return false;
      },
      60s);
  if (!up) {
    std::cerr << "the panel did not come up:\n" << program->err();
    return 1;
  }
  // Start-up work (fonts, the update check, the account) is over well within this.
  std::this_thread::sleep_for(5s);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  program->stop(SIGTERM, 30s);
  // The store's bus connection ends the process if the bus goes first (see the e2e test).
  app.reset();
  return 0;
}
