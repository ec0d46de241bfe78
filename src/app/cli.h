#pragma once
#include <string>
#include <utility>
#include <vector>

namespace pellwyn::app {

// Parses the command line (without the program name) and runs the chosen mode; returns the
// process exit status.
int run(const std::vector<std::string>& argv);

}  // namespace pellwyn::app
