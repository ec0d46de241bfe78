#include <charconv>
#include <iostream>

#include "core/json.h"
#include "tool/commands.h"
#include "vision/autocal.h"
#include "vision/imaging.h"

namespace pellwyn::tool {

namespace {

constexpr const char* USAGE = "usage: pellwyn-tool detect FRAME N\n";

std::optional<int> parse_count(const std::string& text) {
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 0) return std::nullopt;
  return n;
}

}  // namespace

// Prints the pack's card rectangles as fractions of the frame, in reading order, or null when
// the frame does not clearly show a pack of N cards.
int cmd_detect(const Args& args) {
  if (args.size() != 2) {
    std::cerr << USAGE;
    return 2;
  }
  const auto n = parse_count(args[1]);
  if (!n) {
    std::cerr << "pellwyn-tool detect: N must be a whole number of cards, not '" << args[1] << "'\n"
              << USAGE;
    return 2;
  }
  const auto frame = vision::load_rgb(args[0]);
  if (!frame) {
    std::cerr << "pellwyn-tool detect: cannot read or decode '" << args[0] << "'\n";
    return 2;
  }
  Json out = nullptr;
  if (const auto slots = vision::detect_slots(*frame, *n)) {
    out = Json::array();
    for (const auto& s : *slots)
      out.push_back(Json{{"x", s.x}, {"y", s.y}, {"w", s.w}, {"h", s.h}});
  }
  std::cout << out.dump() << '\n';
  return 0;
}

}  // namespace pellwyn::tool
