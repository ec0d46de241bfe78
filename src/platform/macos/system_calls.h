/*
 * Puts concrete classes behind the backend's abstract interfaces, so that the rules hold a
 * reference to an interface and reach the system through it. AppKitPermission alone declares a
 * field, the parent for its prompt.
 */
#pragma once
// The rules' system calls as CoreGraphics, ScreenCaptureKit and AppKit make them (system_calls.mm).
#include "platform/macos/bundle_update.h"
#include "platform/macos/capture.h"
#include "platform/macos/overlay_window.h"
#include "platform/macos/permission.h"
#include "platform/macos/window_list.h"

namespace pellwyn::platform::macos {

// A nullopt listing means the query failed, which callers must keep apart from an empty list of
// windows.
class QuartzWindowServer : public WindowServer {
 public:
  std::optional<std::vector<WindowInfo>> all_windows() override;
  std::optional<std::vector<WindowInfo>> on_screen_windows() override;
  std::vector<ScreenRect> displays() override;
  FrontApp frontmost_app() override;
  std::int64_t own_pid() override;
};

// The calls that take a Completion deliver their result through `done`, while the legacy image
// calls return theirs directly.
class QuartzCapture : public CaptureCalls {
 public:
  int macos_major_version() override;
  std::optional<std::string> load_screencapturekit() override;
  void request_shareable_content(Completion<ShareableContent> done) override;
  void screenshot_window(const ShareableContent& content, std::size_t window, int width, int height,
                         Completion<Frame> done) override;
  void screenshot_display(const ShareableContent& content, std::size_t display,
                          const ScreenRect& source, int width, int height,
                          Completion<Frame> done) override;
  std::optional<WindowInfo> describe_window(std::int64_t number) override;
  std::optional<Frame> legacy_window_image(std::int64_t number) override;
  std::optional<Frame> legacy_region_image(const ScreenRect& rect) override;
  // Time passes through the interface too, so the capture rules can be run against another clock.
  Clock::time_point now() override { return Clock::now(); }
};

// ensure_capture_permission drives these calls in a fixed order: preflight, request, the Cocoa
// check, then ask.
class AppKitPermission : public PermissionCalls {
 public:
  explicit AppKitPermission(QWidget* parent) : parent_(parent) {}
  std::optional<bool> preflight() override;
  std::optional<bool> request() override;
  bool qt_draws_through_cocoa() override;
  bool ask(const PermissionPrompt& prompt) override;
  bool open_url(std::string_view url) override;
  void run_open(std::string_view url) override;

 private:
  // Borrowed, not owned; null when the caller has no window to parent the prompt to.
  QWidget* parent_;
};

// A view of 0 means there is no native view, and a null window_of means the view has no window
// yet, so both need a check before use.
class AppKitWindows : public CocoaWindows {
 public:
  std::string qt_platform() override;
  std::uintptr_t view_of(QWidget* widget) override;
  std::string view_class(std::uintptr_t view) override;
  std::unique_ptr<NativeWindow> window_of(std::uintptr_t view) override;
  void next_turn(QWidget* widget, std::function<void()> step) override;
  std::vector<std::int64_t> on_screen_window_numbers() override;
};

// start_detached returns nothing here, unlike the bool function of that name in processes.h.
class BundleCalls : public FileUpdateCalls {
 public:
  std::filesystem::path executable() override;
  std::int64_t pid() override;
  void unpack(const std::filesystem::path& archive, const std::filesystem::path& into) override;
  void start_detached(const std::vector<std::string>& argv) override;
};

// The macOS version as "14.5.0"; empty when unknown.
std::string macos_version_text();

}  // namespace pellwyn::platform::macos
