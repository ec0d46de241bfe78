// What the commands share: splitting the command line and reading input files with a bound.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "tool/commands.h"

namespace pellwyn::tool {

namespace {

// Tells options from operands for parse_command_line. A lone "-" is too short to count, so it
// stays an operand and can mean standard input, while "--" does count and reaches the terminator
// test there. "-5" and "-.5" are values, "-x" is an option.
bool is_option(const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '-') return false;
  // A negative number is a value, never an option.
  return !(std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
}

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// Whole mebibytes are shortened and other sizes stay exact: 3145728 gives "3 MiB", 1500 gives
// "1500 bytes".
std::string size_text(std::size_t bytes) {
  return bytes % (1 << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                : std::to_string(bytes) + " bytes";
}

// Reads at most cap + 1 bytes, so that a longer stream (a device, a pipe, a growing file) is
// noticed without reading it all.
std::string read_stream(std::FILE* f, const std::string& name, std::size_t cap) {
  std::string data;
  char block[1 << 16];
  while (data.size() <= cap) {
    // The loop condition keeps data.size() at or below cap, so this subtraction cannot wrap. With
    // a cap of 10 the first request is for 11 bytes; holding all 11 ends the loop and proves the
    // input too long.
    const std::size_t want = std::min(sizeof block, cap + 1 - data.size());
    const std::size_t n = std::fread(block, 1, want, f);
    if (n == 0) break;
    data.append(block, n);
  }
  // fread returns 0 both at the end and on an error, so the stream has to be asked which it was.
  // Without this a failed read would pass for a short but complete input.
  if (std::ferror(f)) throw BadInput(name + " cannot be read: " + std::strerror(errno));
  if (data.size() > cap) throw BadInput(name + " is larger than " + size_text(cap));
  return data;
}

// Finds where a text stops being JSON, without building any value. Only called on text that
// failed to parse and whose nesting is known to be within bounds.
class ErrorLocator : public nlohmann::json_sax<Json> {
 public:
  std::string message = "it is not JSON";
  // Returning true from a handler lets the parser go on to the next token; the values themselves
  // are dropped.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: ..." without the tag.
    std::string_view what = e.what();
    if (auto tag_end = what.find("] "); tag_end != std::string_view::npos)
      what.remove_prefix(tag_end + 2);
    // The view points into the exception's own text, so it is copied while the exception is still
    // alive.
    message = std::string(what);
    return false;
  }
};

}  // namespace

std::string CommandLine::value(std::string_view name, std::string fallback) const {
  auto it = options.find(name);
  // The fallback stands in for an absent option. An option that takes no value is stored with an
  // empty string, and that empty string is what comes back for it.
  return it == options.end() ? std::move(fallback) : it->second;
}

// Sorts the arguments in one pass. If --chunk takes a value, "--chunk 64 -- -x" gives the option
// --chunk with "64" and the operand "-x". Operands and options may be mixed until "--" appears.
CommandLine parse_command_line(const Args& args, std::initializer_list<Option> known) {
  CommandLine line;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || !is_option(arg)) {
      line.operands.push_back(arg);
      continue;
    }
    // Has to come before the lookup, which would reject "--" as unknown. A second "--" is an
    // operand, because options_ended is tested first.
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    const Option* option = nullptr;
    for (const Option& o : known)
      if (o.name == arg) option = &o;
    if (!option)
      throw BadArguments("unknown option '" + arg +
                         "' (put -- before an operand that starts with a dash)");
    if (line.has(arg)) throw BadArguments("option '" + arg + "' is given twice");
    std::string value;
    if (option->takes_value) {
      if (i + 1 == args.size()) throw BadArguments("option '" + arg + "' needs a value");
      // The next argument is consumed whatever it looks like, so a value may itself start with a
      // dash. Advancing i keeps it from being read again as an operand or option.
      value = args[++i];
    }
    line.options.emplace(arg, std::move(value));
  }
  return line;
}

std::string read_input(const std::string& path, std::size_t cap) {
  if (path == "-") return read_stream(stdin, "standard input", cap);
  std::error_code ec;
  // The error_code form does not throw. A failure other than a missing file falls through to
  // fopen, whose errno then gives the reason.
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found)
    throw BadInput(quoted(path) + " is missing");
  // On some systems a directory can be opened and fails only when read, so it is named here first.
  if (status.type() == std::filesystem::file_type::directory)
    throw BadInput(quoted(path) + " is a directory, not a file");
  // The deleter closes the file even when read_stream throws, and is not run when fopen returned
  // null.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) throw BadInput(quoted(path) + " cannot be opened: " + std::strerror(errno));
  return read_stream(f.get(), quoted(path), cap);
}

Json read_json_input(const std::string& path, std::size_t cap) {
  const std::string text = read_input(path, cap);
  if (std::optional<Json> parsed = parse_json(text)) return std::move(*parsed);
  const std::string name = path == "-" ? "standard input" : quoted(path);
  // Depth is tested before the locating parse, which relies on bounded nesting. It also gives text
  // that is merely too deep its own message.
  if (!nesting_within(text, MAX_JSON_DEPTH))
    throw BadInput(name + " nests deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
  ErrorLocator locator;
  Json::sax_parse(text, &locator);
  throw BadInput(name + " is not JSON: " + locator.message);
}

vision::RgbImage read_image_input(const std::string& path) {
  // A file above MAX_IMAGE_BYTES already throws BadInput inside read_input; the empty result
  // handled below comes from decoding.
  std::optional<vision::RgbImage> image = vision::decode_rgb(read_input(path, MAX_IMAGE_BYTES));
  if (!image)
    throw BadInput(
        (path == "-" ? std::string("standard input") : quoted(path)) +
        " is not an image this tool can decode (PNG, JPEG, BMP, ...), or too large to decode");
  return std::move(*image);
}

}  // namespace pellwyn::tool
