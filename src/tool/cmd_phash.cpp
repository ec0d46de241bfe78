#include <iostream>

#include "tool/commands.h"
#include "vision/imaging.h"
#include "vision/phash.h"

namespace pellwyn::tool {

int cmd_phash(const Args& args) {
  bool art = false;
  std::string path;
  for (const auto& arg : args) {
    if (arg == "--art" && !art) {
      art = true;
    } else if (path.empty() && !arg.empty() && arg[0] != '-') {
      path = arg;
    } else {
      std::cerr << "pellwyn-tool phash: unexpected argument '" << arg << "'\n"
                << "usage: pellwyn-tool phash [--art] IMAGE\n";
      return 2;
    }
  }
  if (path.empty()) {
    std::cerr << "usage: pellwyn-tool phash [--art] IMAGE\n";
    return 2;
  }
  const auto image = vision::load_rgb(path);
  if (!image) {
    std::cerr << "pellwyn-tool phash: cannot read or decode '" << path << "'\n";
    return 2;
  }
  const auto hash = art ? vision::art_hash(*image) : vision::phash(vision::to_grey(*image));
  std::cout << vision::to_hex(hash) << '\n';
  return 0;
}

}  // namespace pellwyn::tool
