#pragma once
// A window that plays the game for the X tests: its own connection, the game's class and title,
// a known picture redrawn whenever the server asks, and a record of the clicks it receives.
#include <xcb/xcb.h>

#include <QImage>
#include <atomic>
#include <string>
#include <thread>

namespace pellwyn::testing {

struct FakeGameOptions {
  std::string net_wm_name = "MTGA";  // empty: not set
  std::string wm_name = "MTGA";      // empty: not set
  std::string wm_class = "mtga.exe";
  int width = 640, height = 400;
  bool activate_when_mapped = true;  // as a game does when it starts
};

class FakeGameWindow {
 public:
  FakeGameWindow(const std::string& display, FakeGameOptions options);
  ~FakeGameWindow();
  FakeGameWindow(const FakeGameWindow&) = delete;
  FakeGameWindow& operator=(const FakeGameWindow&) = delete;

  xcb_window_t id() const { return window_; }
  // The picture the window shows, as RGB888.
  const QImage& picture() const { return picture_; }
  int clicks() const { return clicks_.load(); }
  // Asks the window manager to minimise the window.
  void minimise();
  void activate();

 private:
  void run();
  void draw();

  FakeGameOptions options_;
  std::string display_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  QImage picture_;
  std::atomic<int> clicks_{0};
  bool activated_ = false;  // event thread only
  std::thread events_;
};

}  // namespace pellwyn::testing
