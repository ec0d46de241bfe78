#include "app/screenshot_window.h"

#include "ui/overlay_switches.h"
#include "ui/overlay_window.h"

namespace pellwyn::app {

ScreenshotWindow::ScreenshotWindow(Windows windows) : windows_(std::move(windows)) {}

ScreenshotWindow::~ScreenshotWindow() = default;

void ScreenshotWindow::open(int ms) {
  if (timer_) {
    timer_->start(ms);
    return;
  }
  ui::set_screenshot_mode(true);
  for (ui::OverlayWindow* window : windows_()) window->set_kept_out_of_captures(false);
  timer_ = std::make_unique<QTimer>();
  timer_->setSingleShot(true);
  connect(timer_.get(), &QTimer::timeout, this, &ScreenshotWindow::close);
  timer_->start(ms);
}

// Left open, the card reading would photograph the stamps.
void ScreenshotWindow::close() {
  if (!timer_) return;
  ui::set_screenshot_mode(false);
  for (ui::OverlayWindow* window : windows_()) window->set_kept_out_of_captures(true);
  timer_.release()->deleteLater();  // may be the timer whose signal runs this
}

}  // namespace pellwyn::app
