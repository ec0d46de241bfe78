/*
 * Finds the game among the visible top-level windows and measures its client area in screen
 * coordinates. find_arena walks the windows topmost first, tests each title, and asks for the
 * owning executable when the title does not settle it. window_diagnostics uses the same walk and
 * title reader to describe the desktop as text. Nothing is kept between calls, so a result is a
 * snapshot that goes stale once the window moves or closes.
 */
#include "platform/windows/game_window.h"

#include <psapi.h>

#include <cwctype>
#include <map>

#include "platform/windows/wide_text.h"

namespace pellwyn::windows {

namespace {

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Owns a process handle.
class ProcessHandle {
 public:
  explicit ProcessHandle(HANDLE h) : h_(h) {}
  ~ProcessHandle() {
    if (h_) CloseHandle(h_);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// Returning TRUE keeps EnumWindows going; FALSE would end the walk early and make it report
// failure.
BOOL CALLBACK collect(HWND hwnd, LPARAM out) {
  if (IsWindowVisible(hwnd)) reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
  return TRUE;
}

}  // namespace

// An empty title is refused even when the executable matches.
bool is_arena_window(const std::string& title, const std::string& exe_name) {
  if (title == "MTGA" || title == "MTG Arena" || title.starts_with("MTG Arena")) return true;
  return !title.empty() && lower(widen(exe_name)) == L"mtga.exe";
}

std::string window_title(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  if (n <= 0) return {};
  // One character more than the reported length, because GetWindowTextW also writes a terminator
  // and counts it in the size it is given.
  std::wstring text(std::size_t(n) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), n + 1);
  // The title may have changed since its length was asked, so the count really copied decides;
  // this also cuts off the terminator.
  text.resize(std::size_t(got > 0 ? got : 0));
  return narrow(text);
}

std::string window_exe_name(HWND hwnd) {
  DWORD pid = 0;
  if (!GetWindowThreadProcessId(hwnd, &pid) || pid == 0) return {};
  const ProcessHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.get()) return {};
  wchar_t path[MAX_PATH * 2] = {};
  // Counted in characters, not bytes. On success the call replaces it with the path's length
  // without the terminator, which is what the view below relies on.
  DWORD size = DWORD(std::size(path));
  // Asks for less access than GetModuleFileNameEx, so it works for elevated processes too.
  if (!QueryFullProcessImageNameW(process.get(), 0, path, &size)) {
    size = GetModuleFileNameExW(process.get(), nullptr, path, DWORD(std::size(path)));
    if (size == 0) return {};
  }
  std::wstring_view full(path, size);
  const auto slash = full.find_last_of(L"\\/");
  // With no separator the whole text is the name; otherwise C:\Games\MTGA.exe gives MTGA.exe.
  return narrow(slash == std::wstring_view::npos ? full : full.substr(slash + 1));
}

std::vector<HWND> visible_top_level_windows(bool* ok) {
  std::vector<HWND> windows;
  const bool walked = EnumWindows(collect, reinterpret_cast<LPARAM>(&windows));
  if (ok) *ok = walked;
  return windows;
}

std::optional<GameWindow> find_arena() {
  // Most windows of a desktop belong to a few processes: each is asked its executable once.
  std::map<DWORD, std::string> exe_names;
  // The returned reference points into the map, whose elements stay in place when others are
  // added. Process id 0 is cached with an empty name, as is a process that could not be opened, so
  // neither is asked again in this search.
  const auto exe_of = [&](HWND hwnd) -> const std::string& {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    auto it = exe_names.find(pid);
    if (it == exe_names.end()) it = exe_names.emplace(pid, pid ? window_exe_name(hwnd) : "").first;
    return it->second;
  };
  for (HWND hwnd : visible_top_level_windows()) {
    const std::string title = window_title(hwnd);
    // The title alone decides for most windows; the process is asked only when it has to be.
    const bool by_title = title == "MTGA" || title.starts_with("MTG Arena");
    if (!by_title && (title.empty() || !is_arena_window(title, exe_of(hwnd)))) continue;
    RECT client{};
    POINT top_left{0, 0};
    if (!GetClientRect(hwnd, &client) || !ClientToScreen(hwnd, &top_left)) return std::nullopt;
    // A client rectangle starts at 0,0, so right and bottom are its size. Both corners are
    // converted and subtracted: a 1920 by 1080 client at 100,50 ends at 2020,1130, which gives
    // back 1920 by 1080.
    POINT bottom_right{client.right, client.bottom};
    if (!ClientToScreen(hwnd, &bottom_right)) return std::nullopt;
    GameWindow found{hwnd,
                     top_left.x,
                     top_left.y,
                     bottom_right.x - top_left.x,
                     bottom_right.y - top_left.y,
                     GetForegroundWindow() == hwnd,
                     title};
    if (found.width < MIN_GAME_SIDE || found.height < MIN_GAME_SIDE) return std::nullopt;
    return found;
  }
  return std::nullopt;
}

bool foreground_is_ours() {
  const HWND foreground = GetForegroundWindow();
  if (!foreground) return false;
  DWORD pid = 0;
  if (!GetWindowThreadProcessId(foreground, &pid)) return false;
  return pid == GetCurrentProcessId();
}

std::vector<std::pair<std::string, std::string>> window_diagnostics() {
  int visible = 0;
  std::string arenaish;
  bool walked = true;
  const std::vector<HWND> windows = visible_top_level_windows(&walked);
  if (!walked) return {{"windows", "unavailable (" + error_text(GetLastError()) + ")"}};
  for (HWND hwnd : windows) {
    const std::string title = window_title(hwnd);
    if (title.empty()) continue;
    // Counted after the title check, so the reported number leaves out windows without a title.
    ++visible;
    // A looser test than is_arena_window: a browser titled "Draft arena guide" is listed here
    // though find_arena passes over it, which helps to explain a search that found nothing.
    const std::wstring folded = lower(widen(title));
    if (folded.find(L"mtga") != std::wstring::npos || folded.find(L"arena") != std::wstring::npos)
      arenaish += (arenaish.empty() ? "" : "; ") + title;
  }
  const HWND foreground = GetForegroundWindow();
  std::string foreground_title = foreground ? window_title(foreground) : std::string();
  return {{"windows", std::to_string(visible) + " visible"},
          {"arena-ish", arenaish.empty() ? "none" : arenaish},
          {"foreground", foreground ? foreground_title : "none"}};
}

}  // namespace pellwyn::windows
