// pellwyn-tool: command-line access to the stages of the pipeline, one subcommand each.
#include <cstring>
#include <iostream>
#include <string_view>

#include "tool/commands.h"

namespace {

struct Command {
  std::string_view name;
  std::string_view usage;
  int (*run)(const pellwyn::tool::Args&);
};

constexpr Command COMMANDS[] = {
    {"events", "events [--chunk BYTES] FILE     decode a game log into draft events",
     pellwyn::tool::cmd_events},
    {"phash", "phash [--art] IMAGE             perceptual hash of an image (or its art)",
     pellwyn::tool::cmd_phash},
    {"grade", "grade FILE                      grades for a JSON array of ratings rows",
     pellwyn::tool::cmd_grade},
    {"detect", "detect FRAME N                  card rectangles of a pack of N cards",
     pellwyn::tool::cmd_detect},
    {"identify",
     "identify FRAME --slots SLOTS.json --hashes HASHES.json [--candidates NAMES.json]",
     pellwyn::tool::cmd_identify},
    {"fuzz", "fuzz S1 S2                      weighted-ratio score of two strings",
     pellwyn::tool::cmd_fuzz},
};

int usage(std::ostream& out, int status) {
  out << "usage: pellwyn-tool COMMAND [ARGS]\n\ncommands:\n";
  for (const auto& c : COMMANDS) out << "  " << c.usage << '\n';
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage(std::cerr, 2);
  std::string_view name = argv[1];
  if (name == "-h" || name == "--help") return usage(std::cout, 0);
  for (const auto& c : COMMANDS)
    if (c.name == name) return c.run(pellwyn::tool::Args(argv + 2, argv + argc));
  std::cerr << "pellwyn-tool: unknown command '" << name << "'\n";
  return usage(std::cerr, 2);
}
