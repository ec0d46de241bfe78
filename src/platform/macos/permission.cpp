/*
 * Settles whether the program may read the screen and, when it may not, leads the user to the
 * setting. ensure_capture_permission goes from the silent preflight to the system's request and
 * last to the program's own prompt, returning as soon as one step decides.
 */
#include "platform/macos/permission.h"

#include <exception>

namespace pellwyn::platform::macos {

const PermissionPrompt& permission_prompt() {
  static const PermissionPrompt prompt{
      "Screen Recording permission",
      "Pellwyn needs Screen Recording permission to see the cards in your pack.",
      "Open System Settings \u2192 Privacy & Security \u2192 Screen Recording, turn on Pellwyn, "
      "then quit and reopen Pellwyn. It reads the Arena window only; nothing is recorded or "
      "sent anywhere.",
      "Open System Settings", "Later"};
  return prompt;
}

bool capture_permitted(PermissionCalls& calls) { return calls.preflight().value_or(true); }

void open_screen_recording_settings(PermissionCalls& calls) {
  // The command is tried only after NSWorkspace fails.
  if (calls.open_url(SCREEN_RECORDING_SETTINGS_URL)) return;
  calls.run_open(SCREEN_RECORDING_SETTINGS_URL);
}

bool ensure_capture_permission(PermissionCalls& calls) {
  if (capture_permitted(calls)) return true;
  // A missing request call counts as granted, as a missing preflight does.
  if (calls.request().value_or(true)) return true;
  if (!calls.qt_draws_through_cocoa()) return false;
  try {
    if (calls.ask(permission_prompt())) open_screen_recording_settings(calls);
  } catch (const std::exception&) {
    // The explanation is a courtesy; the vision loop starts either way.
  }
  // False even after the accept button, since a new grant needs a restart.
  return false;
}

}  // namespace pellwyn::platform::macos
