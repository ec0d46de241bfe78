// The system credential store on Windows: Credential Manager, without QtKeychain.
#include "platform/windows/credential_manager.h"
#include "services/credential_store.h"

namespace pellwyn {

namespace {

using windows::CredentialStatus;

// Unavailable leaves the switch and shares the final return, so a value that matches no case also
// counts as a store that cannot be used.
CredentialStore::Status status_of(CredentialStatus status) {
  switch (status) {
    case CredentialStatus::Ok:
      return CredentialStore::Status::Ok;
    case CredentialStatus::NotFound:
      return CredentialStore::Status::NotFound;
    case CredentialStatus::Unavailable:
      break;
  }
  return CredentialStore::Status::Unavailable;
}

// Service "Pellwyn" and key "token" give "Pellwyn/token". Read, write and remove must all build
// the name here, or one would miss the entry another made.
std::string target_of(const std::string& service, const std::string& key) {
  return service + "/" + key;
}

}  // namespace

CredentialStore::Result KeychainCredentialStore::read(const std::string& key) {
  windows::StoredCredential stored = windows::read_credential(target_of(service_, key));
  // The secret is moved out whatever the status, so the status alone tells whether the value means
  // anything.
  return {status_of(stored.status), std::move(stored.secret)};
}

CredentialStore::Status KeychainCredentialStore::write(const std::string& key,
                                                       const std::string& secret) {
  // The key goes in twice, inside the target name and as an argument of its own; read and remove
  // find the entry by the target name alone.
  return status_of(windows::write_credential(target_of(service_, key), key, secret));
}

CredentialStore::Status KeychainCredentialStore::remove(const std::string& key) {
  return status_of(windows::delete_credential(target_of(service_, key)));
}

}  // namespace pellwyn
