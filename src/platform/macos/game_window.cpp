/*
 * Picks the game's window out of the window server's lists and decides where it is and whether it
 * is in front. find_arena takes the largest matching window from the full list, then place
 * corrects its rectangle from the on-screen list, tests it against the displays and falls back on
 * the last rectangle that passed. Focus is decided last, since it depends on that test. Failing
 * system calls end as nullopt or false.
 */
#include "platform/macos/game_window.h"

#include <algorithm>
#include <exception>
#include <string>

namespace pellwyn::platform::macos {

namespace {

// Owner names are matched against ASCII words only, so folding ASCII letters is enough.
std::string folded(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  // A blank name folds to an empty string, which matches no owner.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  std::string out(text.substr(first, last - first + 1));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Widened before multiplying, so the product is not computed in int.
std::int64_t area(const ScreenRect& r) { return std::int64_t(r.width) * r.height; }

bool big_enough(const ScreenRect& r) {
  return r.width >= MIN_GAME_SIDE && r.height >= MIN_GAME_SIDE;
}

}  // namespace

bool is_arena_owner(std::string_view owner_name) {
  const std::string owner = folded(owner_name);
  for (const std::string_view known : ARENA_OWNERS)
    if (owner == folded(known)) return true;
  // The substring test also accepts longer names: "MTGA Helper" folds to "mtga helper", which
  // contains "mtga".
  return owner.find("mtga") != std::string::npos ||
         owner.find("gathering arena") != std::string::npos;
}

bool centre_on_a_display(const ScreenRect& rect, const std::vector<ScreenRect>& displays) {
  if (displays.empty()) return true;
  // Halves kept: a centre at x.5 lies inside a display that ends at x + 1.
  const double x = rect.left + rect.width / 2.0, y = rect.top + rect.height / 2.0;
  // With displays spanning 0 to 1440 and 1440 to 2880, a centre at x = 1440 belongs to the second
  // alone, because the right edge is excluded.
  return std::any_of(displays.begin(), displays.end(), [&](const ScreenRect& d) {
    return d.left <= x && x < d.left + d.width && d.top <= y && y < d.top + d.height;
  });
}

std::optional<WindowInfo> largest_arena_window(const std::vector<WindowInfo>& windows) {
  std::optional<WindowInfo> best;
  for (const WindowInfo& w : windows) {
    if (!is_arena_owner(w.owner_name) || !big_enough(w.bounds)) continue;
    if (!best || area(w.bounds) > area(best->bounds) ||
        (area(w.bounds) == area(best->bounds) && w.on_screen))
      best = w;
  }
  return best;
}

std::vector<std::int64_t> apps_with_ordinary_window(const std::vector<WindowInfo>& on_screen) {
  std::vector<std::int64_t> pids;
  for (const WindowInfo& w : on_screen)
    if (w.layer == 0 && big_enough(w.bounds)) pids.push_back(w.owner_pid);
  // unique removes only adjacent duplicates, and arena_is_in_front runs a binary search on the
  // result, so both rely on this sort.
  std::sort(pids.begin(), pids.end());
  pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  return pids;
}

bool arena_is_in_front(std::int64_t arena_pid, std::int64_t frontmost_pid,
                       const std::vector<WindowInfo>& on_screen) {
  if (frontmost_pid == arena_pid) return true;
  const auto pids = apps_with_ordinary_window(on_screen);
  // With the game as process 50 and 70 frontmost, the list {50} gives true and {50, 70} gives
  // false. An empty list gives true for any frontmost process.
  return !std::binary_search(pids.begin(), pids.end(), frontmost_pid);
}

GameWindowFinder::Placement GameWindowFinder::place(const WindowInfo& window,
                                                    const std::vector<WindowInfo>& on_screen,
                                                    const std::vector<ScreenRect>& displays,
                                                    std::int64_t frontmost_pid) {
  Placement p;
  p.rect = window.bounds;
  // The on-screen listing describes the Space being shown; the full listing can lag behind it.
  for (const WindowInfo& w : on_screen)
    if (w.number == window.number) p.rect = w.bounds;
  p.trusted = centre_on_a_display(p.rect, displays);
  if (p.trusted) {
    last_good_[window.number] = p.rect;
  } else if (const auto it = last_good_.find(window.number); it != last_good_.end()) {
    // Say a 1440-wide window was last good at left 0 on a single 1440-wide display and is now
    // reported at left 1440. Its centre, 2160, is outside, so the rectangle at left 0 is returned
    // as trusted. A window with no remembered rectangle keeps the reported one, untrusted.
    p.rect = it->second;
    p.trusted = true;
  }
  p.focused = window.on_screen && p.trusted &&
              arena_is_in_front(window.owner_pid, frontmost_pid, on_screen);
  return p;
}

std::optional<ArenaWindow> GameWindowFinder::find_arena() {
  try {
    const auto all = server_.all_windows();
    if (!all) return std::nullopt;
    const auto best = largest_arena_window(*all);
    if (!best) return std::nullopt;
    // Without an on-screen list the rectangle from the full list stands, and the front test passes
    // for any process; the window's own on_screen flag and the display test still decide focus.
    const auto on_screen = server_.on_screen_windows().value_or(std::vector<WindowInfo>{});
    const Placement p = place(*best, on_screen, server_.displays(), server_.frontmost_app().pid);
    const std::string owner = best->owner_name.empty() ? "MTGA" : best->owner_name;
    // An untrusted placement is still returned, with focused false; nullopt is left for no window
    // or a failed call.
    return ArenaWindow{best->number,
                       p.rect.left,
                       p.rect.top,
                       p.rect.width,
                       p.rect.height,
                       p.focused,
                       best->name.empty() ? owner : best->name};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool GameWindowFinder::foreground_is_ours() {
  try {
    const std::int64_t front = server_.frontmost_app().pid;
    // Process id 0 stands for no frontmost application, so it is not compared with our own.
    return front != 0 && front == server_.own_pid();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace pellwyn::platform::macos
