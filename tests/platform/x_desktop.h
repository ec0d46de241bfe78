#pragma once
// A headless X desktop for tests: Xvfb (with Composite, on a display number it picks itself)
// and openbox as the window manager, both ended when this object goes and, should the test
// process die first, by the kernel on its death.
#include <sys/types.h>

#include <memory>
#include <string>

namespace pellwyn::testing {

class XDesktop {
 public:
  // The running desktop, or nullptr with `why` saying what is missing or failed.
  static std::unique_ptr<XDesktop> start(int width, int height, std::string* why);
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  const std::string& display() const { return display_; }

 private:
  XDesktop() = default;
  bool start_window_manager(std::string* why);
  pid_t xvfb_ = -1;
  pid_t wm_ = -1;
  std::string display_;
};

// True when `program` is an executable on the PATH.
bool on_path(const std::string& program);

}  // namespace pellwyn::testing
