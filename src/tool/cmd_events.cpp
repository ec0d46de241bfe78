// pellwyn-tool events: decodes a game log the way the log reader does, optionally in pieces of a
// given size to exercise chunk boundaries.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>

#include "arena/log_parser.h"
#include "arena/utf8.h"
#include "tool/commands.h"

namespace pellwyn::tool {
namespace {

int bad_arguments(const std::string& message) {
  std::cerr << "pellwyn-tool events: " << message << "\n"
            << "usage: pellwyn-tool events [--chunk BYTES] FILE\n";
  return 2;
}

std::optional<std::string> read_file(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return std::nullopt;
  std::string data;
  char block[1 << 16];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, f.get())) > 0) data.append(block, n);
  if (std::ferror(f.get())) return std::nullopt;  // a directory, an I/O error
  return data;
}

void print(const std::vector<DraftEvent>& events) {
  for (const auto& event : events) {
    const Json line = {{"kind", event.kind}, {"payload", event.payload}};
    std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  }
}

}  // namespace

int cmd_events(const Args& args) {
  std::size_t chunk = 0;
  std::string file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--chunk") {
      if (++i == args.size()) return bad_arguments("--chunk needs a number of bytes");
      const std::string& value = args[i];
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), chunk);
      if (ec != std::errc() || end != value.data() + value.size() || chunk == 0)
        return bad_arguments("--chunk needs a positive number of bytes, not '" + value + "'");
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      return bad_arguments("unknown option '" + arg + "'");
    } else if (file.empty()) {
      file = arg;
    } else {
      return bad_arguments("only one FILE may be given");
    }
  }
  if (file.empty()) return bad_arguments("FILE is missing");

  const auto bytes = read_file(file);
  if (!bytes) {
    std::cerr << "pellwyn-tool events: cannot read '" << file << "'\n";
    return 2;
  }

  arena::LogParser parser;
  arena::Utf8StreamDecoder decoder;
  const std::size_t step = chunk ? chunk : std::max<std::size_t>(bytes->size(), 1);
  for (std::size_t at = 0; at < bytes->size(); at += step)
    print(parser.feed(decoder.decode(std::string_view(*bytes).substr(at, step))));
  print(parser.feed(decoder.finish()));
  print(parser.flush());
  std::cout.flush();
  return 0;
}

}  // namespace pellwyn::tool
