/*
 * Builds the tracker's per-tick log line as plain text, leaving the writing to the caller.
 */
#include "platform/space_debug.h"

namespace pellwyn::platform {

namespace {

// std::to_string would print a bool as 1 or 0.
std::string flag(bool value) { return value ? "True" : "False"; }

}  // namespace

std::string space_tick_line(const ArenaWindow& a, bool in_front, bool panel_wanted,
                            bool panel_visible, bool stamps_visible) {
  // flag returns a std::string, which makes the first + a concatenation.
  return "tick focused=" + flag(a.focused) + " rect=(" + std::to_string(a.left) + "," +
         std::to_string(a.top) + "," + std::to_string(a.width) + "x" + std::to_string(a.height) +
         ") in_front=" + flag(in_front) + " panel_wanted=" + flag(panel_wanted) +
         " panel_visible=" + flag(panel_visible) + " stamps_visible=" + flag(stamps_visible);
}

}  // namespace pellwyn::platform
