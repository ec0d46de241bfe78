#include <iostream>

#include "tool/commands.h"

namespace pellwyn::tool {

// Placeholder until its stage is built: says so instead of pretending to work.
int cmd_detect(const Args&) {
  std::cerr << "pellwyn-tool: 'detect' is not built yet\n";
  return 1;
}

}  // namespace pellwyn::tool
