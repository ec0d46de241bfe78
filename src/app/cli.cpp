#include "app/cli.h"

#include <iostream>

namespace pellwyn::app {

int run(const std::vector<std::string>& argv) {
  std::cerr << "pellwyn: not built yet\n";
  return 1;
}

}  // namespace pellwyn::app
