#pragma once
// A fresh temporary folder for the life of the object.
#include <cstdlib>
#include <filesystem>

namespace pellwyn::server::testing {

class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/pellwyn-service-XXXXXX";
    if (const char* p = ::mkdtemp(pattern)) path_ = p;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace pellwyn::server::testing
