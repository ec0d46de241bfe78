/*
 * Makes X11 the system backend and reports that no launcher started the program.
 */
#include "platform/select.h"

#include "platform/x11/x11_backend.h"

namespace pellwyn::platform {

std::unique_ptr<Backend> make_system_backend() { return std::make_unique<x11::X11Backend>(); }

bool started_by_launcher() { return false; }

}  // namespace pellwyn::platform
