#pragma once
// Real Win32 windows for the tests and the bench: windows of this process with a known pattern
// (or none), and the stand-in game as a process of its own.
#include <windows.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace pellwyn::test {

// The colour the pattern gives a client pixel: never flat, different at every nearby offset.
inline std::array<std::uint8_t, 3> pattern_pixel(int x, int y) {
  return {std::uint8_t(x * 7 + y), std::uint8_t(y * 5 + 3 * x), std::uint8_t((x ^ y) * 3)};
}
// Paints the pattern over a client area of `width` x `height`.
void paint_pattern(HDC dc, int width, int height);

// True under Wine, where a few calls behave differently from Windows.
bool running_on_wine();
// Handles this thread's pending messages.
void pump_messages();

// A top-level window of this process, shown at (x, y) with a client area of width x height.
// A framed window has a caption and borders and paints the pattern, also when printed; a popup
// has no frame and paints the pattern too; a black one is a popup that paints nothing of its own.
class TestWindow {
 public:
  enum class Kind { framed, popup, black };
  TestWindow(const std::wstring& title, int x, int y, int width, int height,
             Kind kind = Kind::framed);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

// The stand-in game (arena_stand_in.exe, or a copy of it under another name) with one window.
class StandIn {
 public:
  StandIn(const std::filesystem::path& exe, const std::wstring& title, int x, int y, int width,
          int height);
  ~StandIn();
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;
  // The window, once it is shown; null when it did not appear within five seconds.
  HWND hwnd() const { return hwnd_; }

 private:
  PROCESS_INFORMATION process_{};
  HWND hwnd_ = nullptr;
};

// The folder of the running test program (the stand-in lies beside it).
std::filesystem::path program_dir();
// A fresh folder under the system's temporary folder, removed by the destructor.
class TempDir {
 public:
  explicit TempDir(const std::wstring& name);
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace pellwyn::test
