/*
 * Forwards both window questions to the given platform backend, adding no state or checks.
 */
#include "arena/window.h"

namespace pellwyn::arena {

std::optional<ArenaWindow> find_arena(platform::Backend& backend) { return backend.find_arena(); }

bool foreground_is_ours(platform::Backend& backend) { return backend.foreground_is_ours(); }

}  // namespace pellwyn::arena
