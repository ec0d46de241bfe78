// pellwyn-tool: command-line access to the stages of the pipeline, one subcommand each.
#include <iostream>
#include <string>
#include <string_view>

#include "tool/commands.h"
#include "vision/fuzzy.h"

namespace {

using namespace pellwyn;

struct Command {
  std::string_view name;
  std::string_view synopsis;
  std::string_view summary;
  // The return value becomes the exit status of the process.
  int (*run)(const tool::Args&);
};

// Must stay above COMMANDS: the table holds a string_view into this string, and globals in one
// source file are initialised in the order they are written.
const std::string FUZZ_SUMMARY = "weighted-ratio score of two strings (only the first " +
                                 std::to_string(vision::MAX_SCORED_LENGTH) + " characters of each)";

const Command COMMANDS[] = {
    {"events", "events [--chunk BYTES] [--] FILE|-", "decode a game log into draft events",
     tool::cmd_events},
    {"phash", "phash [--art] IMAGE", "perceptual hash of an image (or of its art)",
     tool::cmd_phash},
    {"grade", "grade FILE", "grades for a JSON array of ratings rows", tool::cmd_grade},
    {"detect", "detect FRAME N", "card rectangles of a pack of N cards (N at least 2)",
     tool::cmd_detect},
    {"identify", "identify FRAME --slots SLOTS.json --hashes HASHES.json [--candidates NAMES.json]",
     "which card each slot shows", tool::cmd_identify},
    {"fuzz", "fuzz S1 S2", FUZZ_SUMMARY, tool::cmd_fuzz},
};

int usage(std::ostream& out, int status) {
  constexpr std::size_t COLUMN = 30;
  out << "usage: pellwyn-tool COMMAND [ARGS]\n\ncommands:\n";
  for (const auto& c : COMMANDS) {
    out << "  " << c.synopsis;
    // Summaries line up after a two-space indent and 30 columns. "fuzz S1 S2" has 10 characters
    // and gets 20 spaces; a synopsis of 30 or more puts its summary on the next line, indented by
    // 32.
    if (c.synopsis.size() < COLUMN)
      out << std::string(COLUMN - c.synopsis.size(), ' ');
    else
      out << '\n' << std::string(COLUMN + 2, ' ');
    out << c.summary << '\n';
  }
  out << "\n-- ends the options (what follows is taken as it is, even when it starts with a "
         "dash);\n"
         "a FILE, IMAGE or FRAME given as - is read from standard input.\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage(std::cerr, 2);
  std::string_view name = argv[1];
  if (name == "-h" || name == "--help") return usage(std::cout, 0);
  for (const auto& c : COMMANDS) {
    if (c.name != name) continue;
    try {
      // Skips the program and command names. With argc at 2 the range is empty, so the command
      // gets no arguments.
      return c.run(tool::Args(argv + 2, argv + argc));
    } catch (const tool::BadArguments& e) {
      // Wrong arguments also print the synopsis, which would not help with unreadable input. Both
      // cases leave the try block and reach the return of 2 below.
      std::cerr << "pellwyn-tool " << name << ": " << e.what() << "\n"
                << "usage: pellwyn-tool " << c.synopsis << '\n';
    } catch (const tool::BadInput& e) {
      std::cerr << "pellwyn-tool " << name << ": " << e.what() << '\n';
    }
    return 2;
  }
  std::cerr << "pellwyn-tool: unknown command '" << name << "'\n";
  return usage(std::cerr, 2);
}
