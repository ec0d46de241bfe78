#include "platform/select.h"

#include <unistd.h>

#include "platform/macos/macos_backend.h"

namespace pellwyn::platform {

std::unique_ptr<Backend> make_system_backend() { return std::make_unique<macos::MacBackend>(); }

// launchd, process 1, is the parent of every app the Finder, the Dock or `open` starts.
bool started_by_launcher() { return getppid() == 1; }

}  // namespace pellwyn::platform
