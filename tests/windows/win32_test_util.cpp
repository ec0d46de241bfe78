/*
 * Supplies the windows, processes and folders that the Windows tests run against. A TestWindow
 * belongs to the calling thread, and its window procedure draws the pattern through paint_pattern,
 * so a capture can be compared pixel by pixel with pattern_pixel. A StandIn starts another process
 * and searches the top-level windows until one of that process is visible. Destructors undo what
 * was set up: they destroy the window, end the process or delete the folder.
 */
#include "win32_test_util.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

namespace pellwyn::test {

namespace {

LRESULT CALLBACK patterned_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint also marks the window as painted; without it Windows would keep sending
      // WM_PAINT and pump_messages would not run dry.
      HDC dc = BeginPaint(hwnd, &ps);
      RECT r;
      GetClientRect(hwnd, &r);
      paint_pattern(dc, r.right, r.bottom);
      EndPaint(hwnd, &ps);
      return 0;
    }
    // Sent when a window is asked to draw into a given device context, which arrives in wParam. No
    // BeginPaint here, as no update region is involved.
    case WM_PRINTCLIENT: {
      RECT r;
      GetClientRect(hwnd, &r);
      paint_pattern(reinterpret_cast<HDC>(wp), r.right, r.bottom);
      return 0;
    }
    case WM_ERASEBKGND:
      // Claims the background is erased; the pattern covers the whole client area anyway.
      return 1;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

const wchar_t* window_class(TestWindow::Kind kind) {
  // A static initialiser runs once, which matters because registering the same class name twice
  // fails.
  static const bool registered = [] {
    WNDCLASSW patterned{};
    patterned.lpfnWndProc = patterned_proc;
    patterned.hInstance = GetModuleHandleW(nullptr);
    patterned.lpszClassName = L"PellwynTestPatterned";
    WNDCLASSW plain{};
    plain.lpfnWndProc = DefWindowProcW;
    plain.hInstance = GetModuleHandleW(nullptr);
    plain.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    plain.lpszClassName = L"PellwynTestPlain";
    return RegisterClassW(&patterned) && RegisterClassW(&plain);
  }();
  (void)registered;
  return kind == TestWindow::Kind::black ? L"PellwynTestPlain" : L"PellwynTestPatterned";
}

struct Search {
  DWORD pid;
  HWND found;
};

BOOL CALLBACK find_process_window(HWND hwnd, LPARAM lp) {
  auto* search = reinterpret_cast<Search*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  // TRUE goes on to the next window, FALSE ends the walk. Hidden windows of the process are passed
  // over.
  if (pid != search->pid || !IsWindowVisible(hwnd)) return TRUE;
  search->found = hwnd;
  return FALSE;
}

}  // namespace

void paint_pattern(HDC dc, int width, int height) {
  if (width <= 0 || height <= 0) return;
  // Kept between paints, so that painting a large window costs the copy alone.
  static thread_local std::vector<std::uint8_t> bgrx;
  static thread_local std::pair<int, int> painted{0, 0};
  // Redrawn only when the size changes; the pattern depends on nothing else.
  if (painted != std::pair{width, height}) {
    painted = {width, height};
    bgrx.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const auto rgb = pattern_pixel(x, y);
        std::uint8_t* p = &bgrx[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
        // The bitmap wants blue, green, red and an unused byte, the reverse of pattern_pixel.
        // Pixel (10, 3) is red 73, green 45, blue 27, so at width 300 the bytes from offset 3640
        // are 27, 45, 73, 0.
        p[0] = rgb[2];
        p[1] = rgb[1];
        p[2] = rgb[0];
      }
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  // A negative height means the first row is the top one; a positive one would turn the pattern
  // upside down.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, 0, 0, DWORD(width), DWORD(height), 0, 0, 0, UINT(height), bgrx.data(),
                    &info, DIB_RGB_COLORS);
}

bool running_on_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

void pump_messages() {
  MSG msg;
  // PeekMessageW returns at once when the queue is empty, so this never blocks waiting for a
  // message.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

TestWindow::TestWindow(const std::wstring& title, int x, int y, int width, int height, Kind kind) {
  const DWORD style = kind == Kind::framed ? WS_OVERLAPPEDWINDOW : WS_POPUP;
  RECT r{0, 0, width, height};
  // Grows the rectangle by caption and borders, so left and top can turn negative and the outer
  // size is a difference. A popup stays as asked. For a framed window x and y place the outer
  // corner, not the client area.
  AdjustWindowRectEx(&r, style, FALSE, 0);
  hwnd_ = CreateWindowExW(0, window_class(kind), title.c_str(), style, x, y, r.right - r.left,
                          r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
  UpdateWindow(hwnd_);
  pump_messages();
}

TestWindow::~TestWindow() {
  // DestroyWindow works only on the thread that created the window.
  if (hwnd_) DestroyWindow(hwnd_);
  pump_messages();
}

StandIn::StandIn(const std::filesystem::path& exe, const std::wstring& title, int x, int y,
                 int width, int height) {
  // The title is quoted so that spaces keep it one argument; it must not contain a quote itself.
  // CreateProcessW may write to this buffer, so it cannot be const.
  std::wstring command = L"\"" + exe.wstring() + L"\" \"" + title + L"\" " + std::to_wstring(x) +
                         L" " + std::to_wstring(y) + L" " + std::to_wstring(width) + L" " +
                         std::to_wstring(height);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process_))
    return;
  // An idle process may not have shown its window yet, hence the polling that follows.
  WaitForInputIdle(process_.hProcess, 5000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!hwnd_ && std::chrono::steady_clock::now() < deadline) {
    Search search{process_.dwProcessId, nullptr};
    EnumWindows(find_process_window, reinterpret_cast<LPARAM>(&search));
    hwnd_ = search.found;
    if (!hwnd_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

StandIn::~StandIn() {
  // Still null when CreateProcessW failed, so there is nothing to end or close.
  if (!process_.hProcess) return;
  TerminateProcess(process_.hProcess, 0);
  // TerminateProcess returns before the process is gone, and its exe cannot be deleted until then.
  WaitForSingleObject(process_.hProcess, 5000);
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

std::filesystem::path program_dir() {
  wchar_t path[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
  return std::filesystem::path(std::wstring(path, n)).parent_path();
}

TempDir::TempDir(const std::wstring& name) {
  // The process id keeps concurrent runs apart, but two live folders with the same name in one
  // process would be the same folder, and the second would empty the first.
  path_ = std::filesystem::temp_directory_path() /
          (L"pellwyn-" + name + L"-" + std::to_wstring(GetCurrentProcessId()));
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // An exception leaving a destructor would end the program, so a failed removal is ignored.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace pellwyn::test
