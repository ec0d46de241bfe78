#include "services/updater_verify.h"

#include <stdexcept>

namespace pellwyn {

// Without an installer to hand it to, no download is ever trusted: refusing here keeps an
// unverifiable file from being run by anything.
void verify_update_signature(const std::filesystem::path&) {
  throw std::runtime_error("Updating is not supported on this platform.");
}

}  // namespace pellwyn
