// Plays the game for the Windows tests: one window with the title, position and client size
// given on the command line, painted with the tests' known pattern, or with the picture of a
// draft screen in a BMP file named after them (also when printed), running until it is closed or
// ended.
#include <windows.h>

#include <cstdlib>
#include <cwchar>

#include "win32_test_util.h"

namespace {

HBITMAP picture = nullptr;

void paint(HDC dc, int width, int height) {
  if (!picture) {
    pellwyn::test::paint_pattern(dc, width, height);
    return;
  }
  HDC source = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(source, picture);
  BitBlt(dc, 0, 0, width, height, source, 0, 0, SRCCOPY);
  SelectObject(source, old);
  DeleteDC(source);
}

LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  RECT r;
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      GetClientRect(hwnd, &r);
      paint(dc, r.right, r.bottom);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      GetClientRect(hwnd, &r);
      paint(reinterpret_cast<HDC>(wp), r.right, r.bottom);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wp, lp);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  if (argc < 6) {
    // Started as a game or an installer with nothing to show: say so in the working folder.
    HANDLE marker = CreateFileW(L"started.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    return 0;
  }
  const int x = _wtoi(argv[2]), y = _wtoi(argv[3]), width = _wtoi(argv[4]), height = _wtoi(argv[5]);
  if (argc > 6) {
    picture = static_cast<HBITMAP>(
        LoadImageW(nullptr, argv[6], IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!picture) return 3;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.lpszClassName = L"PellwynStandIn";
  RegisterClassW(&wc);
  RECT r{0, 0, width, height};
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
  HWND hwnd =
      CreateWindowExW(0, wc.lpszClassName, argv[1], WS_OVERLAPPEDWINDOW, x, y, r.right - r.left,
                      r.bottom - r.top, nullptr, nullptr, instance, nullptr);
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  UpdateWindow(hwnd);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
