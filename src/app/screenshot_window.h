#pragma once
// Threads: UI thread only.
//
// The overlay keeps its windows out of every capture so that its own card reading never sees its
// stamps; that hides it from the player's screenshots too, so this lifts the exclusion for a
// while, and always puts it back by itself.
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace pellwyn::ui {
class OverlayWindow;
}

namespace pellwyn::app {

class ScreenshotWindow : public QObject {
  Q_OBJECT
 public:
  // The windows to let into captures, asked each time (the deck window comes and goes).
  using Windows = std::function<std::vector<ui::OverlayWindow*>()>;
  explicit ScreenshotWindow(Windows windows);
  ~ScreenshotWindow() override;

  // Opens the window for `ms`; opened again, the full time runs from now.
  void open(int ms);
  void close();
  bool is_open() const { return timer_ != nullptr; }

 private:
  Windows windows_;
  std::unique_ptr<QTimer> timer_;
};

}  // namespace pellwyn::app
