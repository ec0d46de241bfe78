// pellwyn-tool events: decodes a game log the way the log reader does, optionally in pieces of a
// given size to exercise chunk boundaries. The input is streamed through one reused buffer, so a
// log of any size (or an endless device) costs the same memory.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "arena/log_parser.h"
#include "arena/utf8.h"
#include "tool/commands.h"

namespace pellwyn::tool {
namespace {

// No game log comes near this; an input that goes past it is not one (or never ends).
constexpr std::uintmax_t MAX_INPUT_BYTES = std::uintmax_t{1} << 30;
// Small enough to stay in cache between reading and parsing, and to touch little fresh memory.
constexpr std::size_t READ_BYTES = 1 << 18;

int fail(const std::string& message) {
  std::cerr << "pellwyn-tool events: " << message << "\n";
  return 2;
}

int bad_arguments(const std::string& message) {
  std::cerr
      << "pellwyn-tool events: " << message << "\n"
      << "usage: pellwyn-tool events [--chunk BYTES] [--] FILE   (FILE '-' is standard input)\n";
  return 2;
}

void print(const std::vector<DraftEvent>& events) {
  for (const auto& event : events) {
    const Json line = {{"kind", event.kind}, {"payload", event.payload}};
    std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  }
}

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The input opened for reading, or an error message.
std::optional<File> open_input(const std::string& name, std::string& error) {
  if (name == "-") return File(stdin, [](std::FILE*) { return 0; });
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(name, ec);
  if (status.type() == fs::file_type::not_found) {
    error = "'" + name + "' does not exist";
    return std::nullopt;
  }
  if (ec) {
    error = "cannot read '" + name + "': " + ec.message();
    return std::nullopt;
  }
  if (fs::is_directory(status)) {
    error = "'" + name + "' is a directory, not a log file";
    return std::nullopt;
  }
  if (fs::is_regular_file(status) && fs::file_size(name, ec) > MAX_INPUT_BYTES && !ec) {
    error = "'" + name + "' is larger than 1 GiB; no game log is";
    return std::nullopt;
  }
  File file(std::fopen(name.c_str(), "rb"), &std::fclose);
  if (!file) {
    error = "cannot open '" + name + "': " + std::strerror(errno);
    return std::nullopt;
  }
  return file;
}

// Feeds `text` to the parser in pieces of `chunk` bytes (all at once when 0) and prints what
// comes out.
void feed(arena::LogParser& parser, std::string_view text, std::size_t chunk) {
  if (chunk == 0) {
    print(parser.feed(text));
    return;
  }
  for (std::size_t at = 0; at < text.size(); at += chunk)
    print(parser.feed(text.substr(at, chunk)));
}

}  // namespace

int cmd_events(const Args& args) {
  std::size_t chunk = 0;
  std::string file;
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--chunk") {
      if (++i == args.size()) return bad_arguments("--chunk needs a number of bytes");
      const std::string& value = args[i];
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), chunk);
      if (ec != std::errc() || end != value.data() + value.size() || chunk == 0)
        return bad_arguments("--chunk needs a positive number of bytes, not '" + value + "'");
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return bad_arguments("unknown option '" + arg + "'");
    } else if (file.empty()) {
      file = arg;
    } else {
      return bad_arguments("only one FILE may be given");
    }
  }
  if (file.empty()) return bad_arguments("FILE is missing");

  std::string error;
  auto input = open_input(file, error);
  if (!input) return fail(error);

  arena::LogParser parser;
  std::unique_ptr<char[]> buffer(new char[READ_BYTES]);
  std::string scratch;
  std::size_t held = 0;  // bytes of a character cut by the end of the previous read
  std::uintmax_t total = 0;
  for (;;) {
    const std::size_t got = std::fread(buffer.get() + held, 1, READ_BYTES - held, input->get());
    if (got == 0) break;
    total += got;
    if (total > MAX_INPUT_BYTES)
      return fail("'" + file + "' goes on past 1 GiB; no game log does (stopped there)");
    const std::string_view bytes(buffer.get(), held + got);
    const std::string_view text = arena::decode_utf8(bytes, scratch, held);
    feed(parser, text, chunk);
    std::memmove(buffer.get(), bytes.data() + bytes.size() - held, held);
  }
  if (std::ferror(input->get())) return fail("cannot read '" + file + "': " + std::strerror(errno));
  if (held) feed(parser, "\xEF\xBF\xBD", chunk);  // the input ends inside a character
  print(parser.flush());
  std::cout.flush();
  return 0;
}

}  // namespace pellwyn::tool
