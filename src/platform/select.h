#pragma once
// Implemented once per system by the backend folder CMake selects.
#include <memory>

#include "platform/backend.h"

namespace pellwyn::platform {

std::unique_ptr<Backend> make_system_backend();

// Whether the system's launcher started the program (on macOS launchd, for an app opened from
// the Finder, the Dock or `open`) rather than a terminal. False where nothing tells them apart.
bool started_by_launcher();

}  // namespace pellwyn::platform
