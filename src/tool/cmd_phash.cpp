/*
 * Prints an image's perceptual hash as hex.
 */
#include <iostream>

#include "tool/commands.h"
#include "vision/imaging.h"
#include "vision/phash.h"

namespace pellwyn::tool {

int cmd_phash(const Args& args) {
  // A switch without a value: in "--art a.png", a.png remains the one operand.
  const CommandLine line = parse_command_line(args, {{"--art"}});
  if (line.operands.size() != 1) throw BadArguments("give exactly one IMAGE");
  const vision::RgbImage image = read_image_input(line.operands[0]);
  // Only the plain hash needs greying first.
  const auto hash =
      line.has("--art") ? vision::art_hash(image) : vision::phash(vision::to_grey(image));
  std::cout << vision::to_hex(hash) << '\n';
  return 0;
}

}  // namespace pellwyn::tool
