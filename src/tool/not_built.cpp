// Subcommands whose stage has not been built yet say so instead of pretending to work.
// Each one moves to a file of its own when its stage arrives.
#include <iostream>

#include "tool/commands.h"

namespace pellwyn::tool {
namespace {
int not_built(const char* name) {
  std::cerr << "pellwyn-tool: '" << name << "' is not built yet\n";
  return 1;
}
}  // namespace

int cmd_events(const Args&) { return not_built("events"); }
int cmd_phash(const Args&) { return not_built("phash"); }
int cmd_grade(const Args&) { return not_built("grade"); }
int cmd_detect(const Args&) { return not_built("detect"); }
int cmd_identify(const Args&) { return not_built("identify"); }
int cmd_fuzz(const Args&) { return not_built("fuzz"); }

}  // namespace pellwyn::tool
