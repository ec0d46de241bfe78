#pragma once
// The command line of the pellwyn program: parsing (kept apart so that it can be tested and so
// that each run mode plugs into the dispatch) and the process's run modes.
#include <string>
#include <utility>
#include <vector>

namespace pellwyn::app {

enum class Mode { Desktop, SmokeTest, Diagnose, CaptureTest };

struct Options {
  bool demo = false;
  bool skip_auth = false;
  bool smoke_test = false;
  bool diagnose = false;
  bool capture_test = false;

  // The mode to run: the first of smoke test, diagnose and capture test that was asked for,
  // else the desktop app.
  Mode mode() const;
};

// What parsing decided: run with `options`, or exit at once with `exit_status` after printing
// `out` (to stdout) and `err` (to stderr), as for --help or a usage error.
struct ParseResult {
  Options options;
  bool exit = false;
  int exit_status = 0;
  std::string out;
  std::string err;
};

// Parses the arguments (without the program name), with prog "pellwyn": flags only, unambiguous
// prefixes of the long names accepted, --help/-h and --version print and exit with status 0, a
// usage error exits with status 2.
ParseResult parse_args(const std::vector<std::string>& argv);

// The development switches as they take effect: both off in a packaged build.
std::pair<bool, bool> dev_flags(bool demo, bool skip_auth);

// Runs the mode the options chose; returns the process exit status.
int dispatch(const Options& options);

// Parses the command line (without the program name) and runs the chosen mode; returns the
// process exit status.
int run(const std::vector<std::string>& argv);

}  // namespace pellwyn::app
