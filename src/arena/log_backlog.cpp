#include "arena/log_backlog.h"

namespace pellwyn::arena {

void mark_backlog(std::vector<DraftEvent>& events) {
  // A pick (or the game's record of the pack a pick was made from) or the draft's end after the
  // newest pack means that pack has left the screen too.
  std::size_t last_pack = events.size();
  for (std::size_t i = events.size(); i-- > 0;) {
    const std::string& kind = events[i].kind;
    if (kind == "pick" || kind == "seen_pack" || kind == "complete") break;
    if (kind == "pack") {
      last_pack = i;
      break;
    }
  }
  for (std::size_t i = 0; i < events.size(); ++i) events[i].live = i == last_pack;
}

}  // namespace pellwyn::arena
