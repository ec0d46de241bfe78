// Runs a shell command line that starts pellwyn-tool and collects what a user would see.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace pellwyn::tool_test {

struct Outcome {
  std::string out, err;
  int status = -1;  // the exit status, -1 when the process did not exit normally
};

// `command` is a whole shell line (quoting and redirections are the caller's); only its standard
// output is read here.
inline Outcome run_shell(const std::string& command) {
  Outcome result;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace pellwyn::tool_test
