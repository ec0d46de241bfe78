#pragma once
// pellwyn-tool's subcommands and what they share. Each command takes its arguments (after the
// subcommand's name) and returns the exit status: 0 on success, 2 for bad arguments or unreadable
// input. Instead of returning 2 a command may throw BadArguments or BadInput: main prints the
// message after the command's name (and the command's usage for bad arguments) and exits with 2.
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "vision/imaging.h"

namespace pellwyn::tool {

using Args = std::vector<std::string>;

int cmd_events(const Args& args);
int cmd_phash(const Args& args);
int cmd_grade(const Args& args);
int cmd_detect(const Args& args);
int cmd_identify(const Args& args);
int cmd_fuzz(const Args& args);

// The command line is wrong: an unknown option, a missing value, too many or too few operands.
struct BadArguments : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An input file is missing, unreadable, too large or not what the command needs.
struct BadInput : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An option a command accepts: "--chunk" with a value, or a switch such as "--art".
struct Option {
  std::string_view name;
  bool takes_value = false;
};

// A command's arguments split into options and operands, in the order given.
struct CommandLine {
  std::map<std::string, std::string, std::less<>> options;  // a switch maps to ""
  std::vector<std::string> operands;

  bool has(std::string_view name) const { return options.find(name) != options.end(); }
  // The option's value, or `fallback` when the option was not given.
  std::string value(std::string_view name, std::string fallback = {}) const;
};

// Splits `args`. "--" ends the options: everything after it is an operand, even text that starts
// with a dash. "-" alone (standard input) and negative numbers are operands too. Throws
// BadArguments for an unknown option, one given twice, or one missing its value.
CommandLine parse_command_line(const Args& args, std::initializer_list<Option> known);

// The largest input files the commands read. Real inputs stay far below: a cache of art hashes
// for a whole set is a few megabytes, a screenshot a few tens.
inline constexpr std::size_t MAX_JSON_BYTES = std::size_t{64} << 20;
inline constexpr std::size_t MAX_IMAGE_BYTES = std::size_t{128} << 20;

// The whole content of an input file ("-" reads standard input), at most `cap` bytes. Throws
// BadInput saying what is wrong, with the path: missing, a directory, unreadable, over the cap.
std::string read_input(const std::string& path, std::size_t cap);

// An input file's JSON value, read with read_input and the depth-limited parse. Throws BadInput
// for the cases above and for text that is not JSON (saying where it stops being JSON) or that
// nests too deeply.
Json read_json_input(const std::string& path, std::size_t cap = MAX_JSON_BYTES);

// An input image (PNG, JPEG, ...) as RGB. Throws BadInput when it cannot be read or decoded.
vision::RgbImage read_image_input(const std::string& path);

}  // namespace pellwyn::tool
