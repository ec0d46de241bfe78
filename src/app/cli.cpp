/*
 * Turns the command line into Options and starts the mode they select. One table of flags drives
 * the usage line, the help text and the parser, so a new switch needs a row there and a bool in
 * Options. run parses first and prints and leaves if the result says exit; otherwise it opens the
 * log and hands the options to dispatch. Parsing itself prints nothing: its text comes back in the
 * result.
 */
#include "app/cli.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string_view>

#include "app/desktop_main.h"
#include "app/diagnostics.h"
#include "core/config.h"
#include "core/logging.h"

namespace pellwyn::app {
namespace {

constexpr std::string_view PROG = "pellwyn";
constexpr std::string_view DESCRIPTION = "Pellwyn";
// Help is wrapped for an 80-column terminal, two columns short of its edge.
constexpr std::size_t WIDTH = 78;

struct Flag {
  // Order matters: the usage line shows the first name, and parse_args tells --version from --help
  // by the last.
  std::vector<std::string_view> names;
  std::string_view help;  // empty: accepted but not listed
  bool Options::*field;   // nullptr: an option that prints and exits (--help, --version)
};

const std::vector<Flag>& flags() {
  // Built once on first use and never changed, so the pointers to its rows that parse_args keeps
  // stay valid.
  static const std::vector<Flag> table = {
      {{"-h", "--help"}, "show this help message and exit", nullptr},
      {{"--version"}, "show the version and exit", nullptr},
      {{"--demo"}, "Show a fake pack without Arena", &Options::demo},
      {{"--skip-auth"}, "Skip login (local testing)", &Options::skip_auth},
      {{"--smoke-test"}, "", &Options::smoke_test},
      {{"--diagnose"}, "Print what the overlay can see, then exit", &Options::diagnose},
      {{"--capture-test"},
       "Grab one frame of Arena and report what the card finder sees",
       &Options::capture_test},
  };
  return table;
}

std::string usage() {
  std::string line = "usage: " + std::string(PROG);
  for (const auto& flag : flags())
    if (!flag.help.empty()) line += " [" + std::string(flag.names.front()) + "]";
  return line + "\n";
}

std::string join(const std::vector<std::string_view>& parts, std::string_view separator) {
  std::string out;
  for (const auto& part : parts)
    out += (out.empty() ? "" : std::string(separator)) + std::string(part);
  return out;
}

// Word-wraps `text` to `width` columns, each line after the first indented by `indent`.
std::string wrap(std::string_view text, std::size_t width, std::size_t indent) {
  std::string out, line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // At the last word find returns npos, which min cuts down to the end of the text; pos then
    // passes the end and the loop stops.
    const std::size_t end = std::min(text.find(' ', pos), text.size());
    const std::string_view word = text.substr(pos, end - pos);
    // The width leaves out the indent, which the caller has already subtracted. A line may fill it
    // exactly: the --capture-test help is 60 characters long and stays on one line at width 60. A
    // word longer than the width gets a line to itself and is not split.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n" + std::string(indent, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + std::string(word);
    pos = end + 1;
  }
  return out + line + "\n";
}

std::string help() {
  std::size_t longest = 0;
  for (const auto& flag : flags())
    if (!flag.help.empty()) longest = std::max(longest, join(flag.names, ", ").size());
  // The help column follows the longest listed invocation, up to column 24. Here "--capture-test"
  // has 14 characters, and with two spaces on each side that gives 18.
  const std::size_t help_at = std::min<std::size_t>(2 + longest + 2, 24);
  std::string out = usage() + "\n" + std::string(DESCRIPTION) + "\n\noptions:\n";
  for (const auto& flag : flags()) {
    if (flag.help.empty()) continue;
    std::string invocation = "  " + join(flag.names, ", ");
    // At least two spaces must separate a name from its help; a longer name pushes the help to the
    // next line.
    if (invocation.size() + 2 <= help_at)
      invocation.resize(help_at, ' ');
    else
      invocation += "\n" + std::string(help_at, ' ');
    out += invocation + wrap(flag.help, std::max<std::size_t>(WIDTH - help_at, 11), help_at);
  }
  return out;
}

std::string version_text() {
  std::string out = std::string(PROG) + " " + config::APP_VERSION;
  if (!config::BUILD_COMMIT.empty()) out += " (" + config::BUILD_COMMIT + ")";
  return out + "\n";
}

// Status 2 and text in err set a bad command line apart from --help and --version, which fill out.
ParseResult usage_error(const std::string& message) {
  ParseResult result;
  result.exit = true;
  result.exit_status = 2;
  result.err = usage() + std::string(PROG) + ": error: " + message + "\n";
  return result;
}

struct Classified {
  const Flag* flag = nullptr;                 // nullptr: not an option of ours
  std::optional<std::string> explicit_value;  // the text after "=" ("--demo=1")
};

}  // namespace

// If several mode switches are given, the first in this order wins, whatever their order on the
// command line. The demo and skip_auth flags don't affect the choice.
Mode Options::mode() const {
  if (smoke_test) return Mode::SmokeTest;
  if (diagnose) return Mode::Diagnose;
  if (capture_test) return Mode::CaptureTest;
  return Mode::Desktop;
}

ParseResult parse_args(const std::vector<std::string>& argv) {
  // Every argument is matched to an option before any of them acts: an ambiguous prefix is an
  // error even when --help comes first.
  std::vector<Classified> classified;
  bool options_ended = false;
  // Every path that stays in the loop adds exactly one entry, so classified[i] belongs to argv[i]
  // in the second pass.
  for (const std::string& arg : argv) {
    Classified c;
    // An empty argument, a lone "-" and a plain word have no flag and end up in the unrecognised
    // list.
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      classified.push_back(c);
      continue;
    }
    if (arg == "--") {
      // Everything after it is positional; we take none, so it all ends up unrecognised.
      options_ended = true;
      classified.push_back(c);
      continue;
    }
    std::string_view name = arg;
    // Only long options are split at "="; "-h=1" stays whole and matches nothing.
    if (const auto eq = name.find('='); eq != std::string_view::npos && name.starts_with("--")) {
      c.explicit_value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
    std::vector<std::pair<const Flag*, std::string_view>> matches;
    // An exact name replaces the list, and prefixes are tried only if it is empty, so a full name
    // can't be ambiguous.
    for (const auto& flag : flags())
      for (const auto& option : flag.names)
        if (option == name) matches = {{&flag, option}};
    if (matches.empty() && name.starts_with("--")) {
      // "--dem" finds --demo alone, while "--d" finds --demo and --diagnose and is refused. The
      // unlisted --smoke-test takes part too.
      for (const auto& flag : flags())
        for (const auto& option : flag.names)
          if (option.starts_with(name)) matches.emplace_back(&flag, option);
    }
    if (matches.size() > 1) {
      std::vector<std::string_view> names;
      for (const auto& m : matches) names.push_back(m.second);
      return usage_error("ambiguous option: " + std::string(name) + " could match " +
                         join(names, ", "));
    }
    if (matches.size() == 1) c.flag = matches.front().first;
    classified.push_back(c);
  }

  ParseResult result;
  std::vector<std::string_view> unrecognized;
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const Classified& c = classified[i];
    if (!c.flag) {
      unrecognized.push_back(argv[i]);
      continue;
    }
    // No option takes a value, and an empty one as in "--demo=" is refused as well.
    if (c.explicit_value) {
      return usage_error("argument " + join(c.flag->names, "/") + ": ignored explicit argument '" +
                         *c.explicit_value + "'");
    }
    // Acts at once, in argument order: "--bogus --help" prints the help, but "--demo=1 --help"
    // stops at the error before it.
    if (!c.flag->field) {
      result.exit = true;
      result.out = c.flag->names.back() == "--version" ? version_text() : help();
      return result;
    }
    // Repeating a switch just sets the same bool again.
    result.options.*(c.flag->field) = true;
  }
  // Left until after the loop so that one message names all the unknown arguments.
  if (!unrecognized.empty())
    return usage_error("unrecognized arguments: " + join(unrecognized, " "));
  return result;
}

std::pair<bool, bool> dev_flags(bool demo, bool skip_auth) {
  // A packaged program drops both switches without a message; they are still accepted by the
  // parser.
  if (config::is_packaged()) return {false, false};
  return {demo, skip_auth};
}

int dispatch(const Options& options) {
  switch (options.mode()) {
    case Mode::SmokeTest:
      return smoke_test();
    case Mode::Diagnose:
      return diagnose();
    case Mode::CaptureTest:
      return capture_test();
    case Mode::Desktop:
      break;
  }
  // Only the desktop mode gets here, since the other three return from the switch.
  const auto [demo, skip_auth] = dev_flags(options.demo, options.skip_auth);
  return run_desktop(demo, skip_auth);
}

int run(const std::vector<std::string>& argv) {
  const ParseResult parsed = parse_args(argv);
  // Leaves before the log is installed, so help, version and usage errors don't touch the log
  // file. Both streams are written, and the one not in use is empty.
  if (parsed.exit) {
    std::cout << parsed.out << std::flush;
    std::cerr << parsed.err << std::flush;
    return parsed.exit_status;
  }
  // Every mode that runs keeps the program's log; a development run shows it on stderr too.
  logging::install_log_file(logging::log_path(), !config::is_packaged());
  qCInfo(logging::app()) << "Pellwyn" << config::APP_VERSION.c_str() << "starting";
  return dispatch(parsed.options);
}

}  // namespace pellwyn::app
