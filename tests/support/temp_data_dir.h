#pragma once
// A private data directory for as long as the object lives: XDG_DATA_HOME points at a fresh
// temporary folder, and on destruction the earlier value comes back and the folder is removed.
// Nothing a test writes (settings, caches, the log) lands in the real data directory.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace pellwyn::test {

class TempDataDir {
 public:
  TempDataDir() {
    char pattern[] = "/tmp/pellwyn-data-XXXXXX";
    if (const char* path = ::mkdtemp(pattern)) path_ = path;
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
    ::setenv("XDG_DATA_HOME", path_.c_str(), 1);
  }
  ~TempDataDir() {
    if (old_)
      ::setenv("XDG_DATA_HOME", old_->c_str(), 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDataDir(const TempDataDir&) = delete;
  TempDataDir& operator=(const TempDataDir&) = delete;

  // The folder XDG_DATA_HOME names; the program's own directory is a child of it.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> old_;
};

}  // namespace pellwyn::test
