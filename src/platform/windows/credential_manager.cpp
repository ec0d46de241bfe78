/*
 * Stores, reads and deletes secrets as generic credentials through the Win32 credential calls.
 * Names cross as wide text made by widen, while the secret crosses as raw bytes with a length and
 * is not converted. Reading and deleting turn a Win32 error into a status through status_of_error,
 * so a missing entry can be told from other failures; writing reports each failure as Unavailable.
 */
#include "platform/windows/credential_manager.h"

#include <windows.h>
// wincred.h uses the types windows.h declares, so it comes after it.
#include <wincred.h>

#include "platform/windows/wide_text.h"

namespace pellwyn::windows {

namespace {

CredentialStatus status_of_error(DWORD error) {
  return error == ERROR_NOT_FOUND ? CredentialStatus::NotFound : CredentialStatus::Unavailable;
}

// Owns what CredReadW hands back.
class CredentialHandle {
 public:
  // A failed CredReadW leaves the pointer null, so there is nothing to free then.
  ~CredentialHandle() {
    if (credential_) CredFree(credential_);
  }
  PCREDENTIALW* out() { return &credential_; }
  const CREDENTIALW* operator->() const { return credential_; }

 private:
  PCREDENTIALW credential_ = nullptr;
};

}  // namespace

StoredCredential read_credential(const std::string& target) {
  CredentialHandle credential;
  if (!CredReadW(widen(target).c_str(), CRED_TYPE_GENERIC, 0, credential.out()))
    return {status_of_error(GetLastError()), {}};
  // The blob carries a size and no terminator, so the string is built from both ends of the range
  // and keeps zero bytes. It is copied before the handle frees the memory.
  const auto* bytes = reinterpret_cast<const char*>(credential->CredentialBlob);
  return {CredentialStatus::Ok, std::string(bytes, bytes + credential->CredentialBlobSize)};
}

CredentialStatus write_credential(const std::string& target, const std::string& user,
                                  const std::string& secret) {
  if (secret.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) return CredentialStatus::Unavailable;
  // The structure stores bare pointers, so these strings must live until CredWriteW returns. They
  // are also copies because its fields are not const.
  std::wstring wide_target = widen(target);
  std::wstring wide_user = widen(user);
  std::string blob = secret;
  CREDENTIALW credential{};
  credential.Type = CRED_TYPE_GENERIC;
  credential.TargetName = wide_target.data();
  credential.UserName = wide_user.data();
  credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
  credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
  credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
  if (!CredWriteW(&credential, 0)) return CredentialStatus::Unavailable;
  return CredentialStatus::Ok;
}

CredentialStatus delete_credential(const std::string& target) {
  if (!CredDeleteW(widen(target).c_str(), CRED_TYPE_GENERIC, 0))
    return status_of_error(GetLastError());
  return CredentialStatus::Ok;
}

}  // namespace pellwyn::windows
