/*
 * Runs the command line; run's result becomes the exit code.
 */
#include <string>
#include <vector>

#include "app/cli.h"

int main(int argc, char** argv) {
  // Starts past argv[0], conventionally the program's name.
  std::vector<std::string> args(argv + 1, argv + argc);
  return pellwyn::app::run(args);
}
