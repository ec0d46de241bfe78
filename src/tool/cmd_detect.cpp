#include <charconv>
#include <iostream>
#include <optional>

#include "core/json.h"
#include "tool/commands.h"
#include "vision/autocal.h"
#include "vision/identify.h"
#include "vision/imaging.h"

namespace pellwyn::tool {

namespace {

std::optional<long long> parse_whole(const std::string& text) {
  long long n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// The pack size to look for: a pack is found by the spacing between its cards, so it takes at
// least two, and no screen shows more than MAX_SLOTS.
int pack_size(const std::string& text) {
  const auto n = parse_whole(text);
  if (!n) throw BadArguments("N must be a whole number of cards, not '" + text + "'");
  if (*n < 2) throw BadArguments("N is " + text + ": detection needs at least two cards");
  if (*n > vision::MAX_SLOTS)
    throw BadArguments("N is " + text + ": a screen shows at most " +
                       std::to_string(vision::MAX_SLOTS) + " cards");
  return static_cast<int>(*n);
}

}  // namespace

// Prints the pack's card rectangles as fractions of the frame, in reading order, or null when
// the frame does not clearly show a pack of N cards.
int cmd_detect(const Args& args) {
  const CommandLine line = parse_command_line(args, {});
  if (line.operands.size() != 2) throw BadArguments("give a FRAME and a number of cards N");
  const int n = pack_size(line.operands[1]);
  const vision::RgbImage frame = read_image_input(line.operands[0]);
  Json out = nullptr;
  if (const auto slots = vision::detect_slots(frame, n)) {
    out = Json::array();
    for (const auto& s : *slots)
      out.push_back(Json{{"x", s.x}, {"y", s.y}, {"w", s.w}, {"h", s.h}});
  }
  std::cout << out.dump() << '\n';
  return 0;
}

}  // namespace pellwyn::tool
