/*
 * Selects the generic backend, giving the caller ownership of a new object each call.
 */
#include "platform/select.h"

#include "platform/generic/generic_backend.h"

namespace pellwyn::platform {

std::unique_ptr<Backend> make_system_backend() { return std::make_unique<GenericBackend>(); }

bool started_by_launcher() { return false; }

}  // namespace pellwyn::platform
