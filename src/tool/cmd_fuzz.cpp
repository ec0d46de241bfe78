#include <iomanip>
#include <iostream>

#include "tool/commands.h"
#include "vision/fuzzy.h"

namespace pellwyn::tool {

int cmd_fuzz(const Args& args) {
  if (args.size() != 2) {
    std::cerr << "usage: pellwyn-tool fuzz S1 S2\n";
    return 2;
  }
  std::cout << std::setprecision(17) << vision::weighted_ratio(args[0], args[1]) << '\n';
  return 0;
}

}  // namespace pellwyn::tool
