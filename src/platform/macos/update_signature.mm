// macOS: the Pellwyn.app inside the downloaded archive must carry a valid code signature made
// with the product's Developer ID (its team identifier is a build setting).
#include "platform/backend.h"

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

extern char** environ;

namespace pellwyn::platform {

namespace fs = std::filesystem;

namespace {

// Releases a Core Foundation reference when it goes out of scope.
template <class T>
class CfRef {
 public:
  CfRef() = default;
  explicit CfRef(T ref) : ref_(ref) {}
  ~CfRef() {
    if (ref_) CFRelease(ref_);
  }
  CfRef(const CfRef&) = delete;
  CfRef& operator=(const CfRef&) = delete;
  T get() const { return ref_; }
  T* out() { return &ref_; }

 private:
  T ref_ = nullptr;
};

// A fresh folder under the temporary directory, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "pellwyn-verify-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw OsError("Could not create a folder to check the update in.");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void unpack(const fs::path& archive, const fs::path& into) {
  std::string a = archive.string(), d = into.string();
  const char* argv[] = {"/usr/bin/ditto", "-x", "-k", a.c_str(), d.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    throw OsError("Could not unpack the downloaded update.");
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw OsError("The downloaded update is not a readable archive.");
}

fs::path find_bundle(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory() && it->path().filename() == "Pellwyn.app") return it->path();
  }
  throw OsError("The downloaded update did not contain Pellwyn.app.");
}

}  // namespace

void verify_update_signature(const fs::path& file) {
  ScratchDir scratch;
  unpack(file, scratch.path());
  const std::string bundle = find_bundle(scratch.path()).string();

  CfRef<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8*>(bundle.c_str()), static_cast<CFIndex>(bundle.size()),
      true));
  CfRef<SecStaticCodeRef> code;
  if (!url.get() ||
      SecStaticCodeCreateWithPath(url.get(), kSecCSDefaultFlags, code.out()) != errSecSuccess)
    throw OsError("The downloaded Pellwyn.app could not be checked.");

  // A Developer ID application certificate issued by Apple to the product's team.
  const std::string rule =
      "anchor apple generic and certificate 1[field.1.2.840.113635.100.6.2.6] exists and "
      "certificate leaf[field.1.2.840.113635.100.6.1.13] exists and certificate leaf[subject.OU] = "
      "\"" +
      std::string(PELLWYN_UPDATE_TEAM_ID) + "\"";
  CfRef<CFStringRef> rule_text(
      CFStringCreateWithCString(nullptr, rule.c_str(), kCFStringEncodingUTF8));
  CfRef<SecRequirementRef> requirement;
  if (!rule_text.get() || SecRequirementCreateWithString(rule_text.get(), kSecCSDefaultFlags,
                                                         requirement.out()) != errSecSuccess)
    throw OsError("The update's signing requirement is malformed.");

  OSStatus status = SecStaticCodeCheckValidity(
      code.get(), kSecCSCheckAllArchitectures | kSecCSStrictValidate | kSecCSCheckNestedCode,
      requirement.get());
  if (status != errSecSuccess)
    throw OsError("The downloaded Pellwyn.app is not signed by Pellwyn's publisher (error " +
                  std::to_string(status) + "), so it was not installed.");
}

}  // namespace pellwyn::platform
