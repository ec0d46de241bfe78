#pragma once
// Secrets in Windows Credential Manager: generic credentials of the signed-in Windows user,
// kept on this machine (not roamed). Plain Win32, no Qt; texts are UTF-8. The header leaves
// windows.h out, so that the code above the platform layer that picks this store never sees it.
#include <string>

namespace pellwyn::windows {

enum class CredentialStatus { Ok, NotFound, Unavailable };

struct StoredCredential {
  CredentialStatus status = CredentialStatus::Unavailable;
  std::string secret;  // when status is Ok
};

// `target` names the credential (what Credential Manager lists); `user` is shown beside it.
// Safe from any thread. Unavailable covers every failure but a missing entry, including a
// secret larger than Credential Manager keeps (2560 bytes).
StoredCredential read_credential(const std::string& target);
CredentialStatus write_credential(const std::string& target, const std::string& user,
                                  const std::string& secret);
CredentialStatus delete_credential(const std::string& target);

}  // namespace pellwyn::windows
