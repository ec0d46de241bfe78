// Timings of the two calls the Windows backend makes most: the find_arena walk (every 250 ms)
// over 50 top-level windows with the game at the bottom, and one 1920 x 1080 PrintWindow capture
// (every vision pass). Prints the median and the mean of repeated runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

#include "platform/windows/game_window.h"
#include "platform/windows/window_capture.h"
#include "win32_test_util.h"

using namespace pellwyn;

namespace {

template <typename Fn>
void time_it(const char* what, int runs, Fn&& fn) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s median %8.3f ms  mean %8.3f ms  (%d runs)\n", what, ms[ms.size() / 2],
              std::accumulate(ms.begin(), ms.end(), 0.0) / double(ms.size()), runs);
}

}  // namespace

int main() {
  std::vector<std::unique_ptr<test::TestWindow>> windows;
  windows.push_back(std::make_unique<test::TestWindow>(L"MTGA", 0, 0, 1280, 720));
  for (int i = 0; i < 49; ++i)
    windows.push_back(std::make_unique<test::TestWindow>(L"Window " + std::to_wstring(i), 20 + i,
                                                         20 + i, 240, 200));
  SetWindowPos(windows.front()->hwnd(), HWND_BOTTOM, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  test::pump_messages();
  std::printf("top-level windows visible: %zu\n",
              pellwyn::windows::visible_top_level_windows().size());
  int found = 0;
  time_it("find_arena, 50 windows, game last", 200,
          [&] { found += pellwyn::windows::find_arena().has_value(); });
  if (found != 200) std::printf("find_arena missed the game %d times\n", 200 - found);
  windows.clear();

  test::TestWindow game(L"MTGA", 0, 0, 1920, 1080);
  int captured = 0;
  time_it("capture_window, 1920 x 1080 client", 20,
          [&] { captured += pellwyn::windows::capture_window(game.hwnd()).has_value(); });
  if (captured != 20) std::printf("capture_window failed %d times\n", 20 - captured);

  // Our own arithmetic on a frame of that size, apart from what the system does.
  std::vector<std::uint8_t> rgb(std::size_t(1920) * 1080 * 3, 7);
  double sink = 0;
  time_it("grey deviation of a 1920 x 1080 frame", 20,
          [&] { sink += pellwyn::windows::grey_deviation(rgb); });
  if (sink < 0) std::printf("%f\n", sink);
  return found == 200 && captured == 20 ? 0 : 1;
}
