// The vision loop reads the game window twice a second while a draft is on; on Linux that is a
// Composite pixmap of a 1920 x 1080 window read through shared memory and turned into RGB.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "fake_game_window.h"
#include "platform/x11/x11_backend.h"
#include "x_desktop.h"

namespace {

using namespace pellwyn;

platform::x11::X11Backend* backend = nullptr;
platform::ArenaWindow game;

void BM_CaptureGameWindow(benchmark::State& state) {
  for (auto _ : state) {
    auto shot = backend->capture_window(game);
    if (!shot) state.SkipWithError("the game window could not be read");
    benchmark::DoNotOptimize(shot);
  }
  state.SetLabel("Composite pixmap + shared memory, " + game.size_key() + " to RGB888");
}
BENCHMARK(BM_CaptureGameWindow)->Unit(benchmark::kMillisecond);

void BM_CaptureScreenRegion(benchmark::State& state) {
  for (auto _ : state) {
    auto shot = backend->capture_region({game.left, game.top, game.width, game.height});
    if (!shot) state.SkipWithError("the screen could not be read");
    benchmark::DoNotOptimize(shot);
  }
  state.SetLabel("root window region, " + game.size_key() + " to RGB888");
}
BENCHMARK(BM_CaptureScreenRegion)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string why;
  auto desktop = testing::XDesktop::start(2560, 1440, &why);
  if (!desktop) {
    std::cerr << "no X desktop: " << why << "\n";
    return 1;
  }
  setenv("DISPLAY", desktop->display().c_str(), 1);
  platform::x11::X11Backend x11;
  backend = &x11;
  testing::FakeGameOptions options;
  options.width = 1920;
  options.height = 1080;
  testing::FakeGameWindow window(desktop->display(), options);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::optional<platform::ArenaWindow> found;
  while (!(found = x11.find_arena()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!found) {
    std::cerr << "the game window was not found\n";
    return 1;
  }
  game = *found;
  // The game paints when the server asks it to, a moment after the first read redirected it.
  while (!x11.capture_window(game) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
