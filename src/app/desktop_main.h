#pragma once
// The normal start of the program: the Qt application, the desktop shell and the event loop.

namespace pellwyn::app {

// Runs the desktop app with the development switches as they take effect; returns the event
// loop's exit status.
int run_desktop(bool demo, bool skip_auth);

}  // namespace pellwyn::app
