#pragma once
// Which events of the first read of the game's log still describe the screen.
#include <vector>

#include "core/models.h"

namespace pellwyn::arena {

// Marks the events of the catch-up read: the newest "pack" is the one on screen and stays live,
// everything else is history. Without a pack, or when a pick or the draft's end follows the
// newest pack, every event is history.
void mark_backlog(std::vector<DraftEvent>& events);

}  // namespace pellwyn::arena
