#pragma once
// Where the sign-in token is kept: the system's credential store, or memory for this run.
#include <map>
#include <mutex>
#include <string>

namespace pellwyn {

// Where the token is kept. Implementations report whether the store itself could be reached, so
// that a missing store is never mistaken for a missing entry.
class CredentialStore {
 public:
  enum class Status { Ok, NotFound, Unavailable };
  struct Result {
    Status status = Status::Unavailable;
    std::string value;  // the secret when status is Ok
  };
  virtual ~CredentialStore() = default;
  virtual Result read(const std::string& key) = 0;
  virtual Status write(const std::string& key, const std::string& secret) = 0;
  virtual Status remove(const std::string& key) = 0;
};

// The system's credential store through QtKeychain (Credential Manager, Keychain, Secret
// Service).
//
// Threading: QtKeychain jobs are asynchronous QObjects queued through one process-wide
// executor that is not thread-safe, so every job of the process runs on one keychain thread of
// ours, started on first use, each in a local QEventLoop there. A call blocks its caller (any
// thread) until the job has finished; the caller's own event loop does not run meanwhile, so no
// slot re-enters. A QCoreApplication must exist: without one every call reports Unavailable.
// The keychain thread is stopped when the QCoreApplication is destroyed.
// On Windows the store is Credential Manager itself, called on the caller's thread, with or
// without a QCoreApplication; the entry is the generic credential "{service}/{key}".
class KeychainCredentialStore : public CredentialStore {
 public:
  explicit KeychainCredentialStore(std::string service = "Pellwyn")
      : service_(std::move(service)) {}
  Result read(const std::string& key) override;
  Status write(const std::string& key, const std::string& secret) override;
  Status remove(const std::string& key) override;

 private:
  std::string service_;
};

// Keeps secrets in this process only. Tests use it as a store; with `available` false it plays
// a system without a credential store. Thread-safe.
class MemoryCredentialStore : public CredentialStore {
 public:
  explicit MemoryCredentialStore(bool available = true) : available_(available) {}
  Result read(const std::string& key) override;
  Status write(const std::string& key, const std::string& secret) override;
  Status remove(const std::string& key) override;

 private:
  bool available_;
  std::mutex mutex_;
  std::map<std::string, std::string> secrets_;
};

// The system store, and where it cannot be reached (a Linux desktop without a Secret Service),
// memory for the current run: the token is never written anywhere in clear.
class RunFallbackCredentialStore : public CredentialStore {
 public:
  explicit RunFallbackCredentialStore(CredentialStore& primary) : primary_(primary) {}
  Result read(const std::string& key) override;
  Status write(const std::string& key, const std::string& secret) override;
  Status remove(const std::string& key) override;

 private:
  CredentialStore& primary_;
  MemoryCredentialStore run_only_;
};

// The process-wide store (keychain with run-only fallback).
CredentialStore& default_credential_store();

}  // namespace pellwyn
