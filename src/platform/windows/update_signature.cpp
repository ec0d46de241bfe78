// A downloaded installer runs only with the product publisher's Authenticode signature.
#include "platform/backend.h"
#include "platform/windows/authenticode.h"

namespace pellwyn::platform {

void verify_update_signature(const std::filesystem::path& file) {
  if (const auto refusal = windows::authenticode_refusal(file, PELLWYN_UPDATE_PUBLISHER))
    throw OsError(*refusal);
}

}  // namespace pellwyn::platform
