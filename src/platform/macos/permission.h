#pragma once
// The Screen Recording permission. Without it window captures come back empty or flat, and it
// takes effect only after the program restarts, which the system's own first-time dialog does
// not say: so the program says it. UI thread.
#include <optional>
#include <string>
#include <string_view>

namespace pellwyn::platform::macos {

inline constexpr std::string_view SCREEN_RECORDING_SETTINGS_URL =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

// The message box that explains the permission.
struct PermissionPrompt {
  std::string title;
  std::string text;
  std::string informative_text;
  std::string accept_button;  // accept role
  std::string reject_button;  // reject role
};
const PermissionPrompt& permission_prompt();

class PermissionCalls {
 public:
  virtual ~PermissionCalls() = default;
  // CGPreflightScreenCaptureAccess(); nullopt where the system has no such call.
  virtual std::optional<bool> preflight() = 0;
  // CGRequestScreenCaptureAccess(); nullopt where the system has no such call.
  virtual std::optional<bool> request() = 0;
  // Qt draws through Cocoa (platform "cocoa"), so a native message box can be shown.
  virtual bool qt_draws_through_cocoa() = 0;
  // Shows the prompt (parented to the caller's window, if any) until the user answers; true
  // when the accept button was clicked. May throw.
  virtual bool ask(const PermissionPrompt& prompt) = 0;
  // Opens the URL through NSWorkspace; false when that failed.
  virtual bool open_url(std::string_view url) = 0;
  // Runs the `open` command with the URL. May throw.
  virtual void run_open(std::string_view url) = 0;
};

// Granted already: a missing preflight call counts as granted.
bool capture_permitted(PermissionCalls& calls);
// Opens System Settings at Privacy & Security → Screen Recording.
void open_screen_recording_settings(PermissionCalls& calls);
// True when captures may read the screen; otherwise asks the system, then explains the
// permission with the prompt (once per call) and returns false.
bool ensure_capture_permission(PermissionCalls& calls);

}  // namespace pellwyn::platform::macos
