#include "platform/select.h"

#include "platform/macos/macos_backend.h"

namespace pellwyn::platform {

std::unique_ptr<Backend> make_system_backend() { return std::make_unique<macos::MacBackend>(); }

}  // namespace pellwyn::platform
