// The stores every system has: memory, and the system store with memory as its fallback.
#include "core/logging.h"
#include "services/credential_store.h"

namespace pellwyn {

// The availability check comes before the lookup, so a store switched off answers Unavailable even
// for a key that is not there. NotFound therefore means that the map was really searched.
CredentialStore::Result MemoryCredentialStore::read(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!available_) return {Status::Unavailable, {}};
  auto it = secrets_.find(key);
  if (it == secrets_.end()) return {Status::NotFound, {}};
  return {Status::Ok, it->second};
}

CredentialStore::Status MemoryCredentialStore::write(const std::string& key,
                                                     const std::string& secret) {
  std::lock_guard lock(mutex_);
  if (!available_) return Status::Unavailable;
  secrets_[key] = secret;
  return Status::Ok;
}

CredentialStore::Status MemoryCredentialStore::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!available_) return Status::Unavailable;
  return secrets_.erase(key) ? Status::Ok : Status::NotFound;
}

// An Ok from the primary wins. Otherwise memory is asked, and its answer counts only when it is
// Ok: with the primary Unavailable and memory empty, the caller gets Unavailable, not memory's
// NotFound.
CredentialStore::Result RunFallbackCredentialStore::read(const std::string& key) {
  Result primary = primary_.read(key);
  if (primary.status == Status::Ok) return primary;
  Result run_only = run_only_.read(key);
  return run_only.status == Status::Ok ? run_only : primary;
}

CredentialStore::Status RunFallbackCredentialStore::write(const std::string& key,
                                                          const std::string& secret) {
  if (primary_.write(key, secret) == Status::Ok) {
    // An earlier failed write may have left a copy in memory. Were it kept, a later read that the
    // primary cannot answer would return that older secret.
    run_only_.remove(key);
    return Status::Ok;
  }
  qCWarning(logging::services())
      << "The system credential store is unavailable; the sign-in is kept for this run only";
  return run_only_.write(key, secret);
}

CredentialStore::Status RunFallbackCredentialStore::remove(const std::string& key) {
  // Both stores are cleared whatever the first one answers, since the secret may sit in either.
  // Primary Unavailable and memory Ok gives Ok; if neither had it, the primary's status is
  // returned.
  Status primary = primary_.remove(key);
  Status run_only = run_only_.remove(key);
  return primary == Status::Ok || run_only == Status::Ok ? Status::Ok : primary;
}

CredentialStore& default_credential_store() {
  // Declared before the store that refers to it: statics are destroyed in reverse order, so the
  // reference stays valid for the store's whole life.
  static KeychainCredentialStore keychain;
  static RunFallbackCredentialStore store(keychain);
  return store;
}

}  // namespace pellwyn
