/*
 * Prints the weighted similarity ratio of two strings.
 */
#include <iomanip>
#include <iostream>

#include "tool/commands.h"
#include "vision/fuzzy.h"

namespace pellwyn::tool {

int cmd_fuzz(const Args& args) {
  const CommandLine line = parse_command_line(args, {});
  if (line.operands.size() != 2) throw BadArguments("give exactly two strings, S1 and S2");
  // Seventeen significant digits let a double be read back exactly.
  std::cout << std::setprecision(17) << vision::weighted_ratio(line.operands[0], line.operands[1])
            << '\n';
  return 0;
}

}  // namespace pellwyn::tool
