#include "platform/backend.h"

namespace pellwyn::platform {

// Without an installer to hand it to, no download is ever trusted: refusing here keeps an
// unverifiable file from being run by anything.
void verify_update_signature(const std::filesystem::path&) {
  throw OsError("Updating is not supported on this platform.");
}

}  // namespace pellwyn::platform
