#pragma once
// Implemented once per system by the backend folder CMake selects.
#include <memory>

#include "platform/backend.h"

namespace pellwyn::platform {

std::unique_ptr<Backend> make_system_backend();

}  // namespace pellwyn::platform
