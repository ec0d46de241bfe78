#include <iostream>

#include "tool/commands.h"

namespace pellwyn::tool {

// Placeholder until its stage is built: says so instead of pretending to work.
int cmd_grade(const Args&) {
  std::cerr << "pellwyn-tool: 'grade' is not built yet\n";
  return 1;
}

}  // namespace pellwyn::tool
