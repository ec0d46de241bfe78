// The Windows side of core/native.h: wide environment reads, the file index as the file's
// identity, and reads that share the file with the program writing it.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <streambuf>
#include <system_error>

#include "core/native.h"
#include "platform/windows/wide_text.h"

namespace pellwyn::native {

namespace {

// Everything another program may do to the file while we look at it: the game keeps writing
// its log and may rename or delete it to start a new one.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

void fill(FileError* error, DWORD code) {
  if (!error) return;
  error->missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
                   code == ERROR_INVALID_NAME || code == ERROR_INVALID_DRIVE ||
                   code == ERROR_BAD_NETPATH;
  error->reason = windows::error_text(code);
}

HANDLE open_handle(const std::filesystem::path& path, DWORD access) {
  return CreateFileW(path.c_str(), access, SHARE_ALL, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Reads a file handle it owns, with 64-bit positions; what the C runtime's streams cannot do
// with the sharing flags above.
class HandleBuffer : public std::streambuf {
 public:
  explicit HandleBuffer(HANDLE h) : h_(h) {}
  ~HandleBuffer() override { CloseHandle(h_); }
  HandleBuffer(const HandleBuffer&) = delete;
  HandleBuffer& operator=(const HandleBuffer&) = delete;

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    DWORD got = 0;
    if (!ReadFile(h_, buffer_, DWORD(sizeof buffer_), &got, nullptr) || got == 0)
      return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(*gptr());
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    LARGE_INTEGER distance, now;
    DWORD method = FILE_BEGIN;
    distance.QuadPart = off;
    if (dir == std::ios_base::cur) {
      method = FILE_CURRENT;
      distance.QuadPart -= egptr() - gptr();  // bytes read ahead and not yet handed out
    } else if (dir == std::ios_base::end) {
      method = FILE_END;
    }
    if (!SetFilePointerEx(h_, distance, &now, method)) return pos_type(off_type(-1));
    setg(buffer_, buffer_, buffer_);
    return pos_type(off_type(now.QuadPart));
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }

 private:
  HANDLE h_;
  char buffer_[1 << 16];
};

class HandleStream : public std::istream {
 public:
  explicit HandleStream(HANDLE h) : std::istream(nullptr), buffer_(h) { rdbuf(&buffer_); }

 private:
  HandleBuffer buffer_;
};

[[noreturn]] void throw_last_error(const char* what, const std::filesystem::path& path) {
  const DWORD code = GetLastError();
  throw std::system_error(
      int(code), std::system_category(),
      std::string(what) + " " + path_text(path) + ": " + windows::error_text(code));
}

}  // namespace

std::string env(const char* name) {
  const std::wstring wide_name = windows::widen(name);
  wchar_t small[256];
  DWORD n = GetEnvironmentVariableW(wide_name.c_str(), small, 256);
  if (n == 0) return {};
  if (n < 256) return windows::narrow(std::wstring_view(small, n));
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), n);
  value.resize(n);
  return windows::narrow(value);
}

std::array<const char*, 2> home_variables() { return {"USERPROFILE", "HOME"}; }

std::optional<FileStatus> file_status(const std::filesystem::path& path, FileError* error) {
  const HANDLE h = open_handle(path, FILE_READ_ATTRIBUTES);
  if (h == INVALID_HANDLE_VALUE) {
    fill(error, GetLastError());
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info);
  const DWORD code = GetLastError();
  CloseHandle(h);
  if (!ok) {
    fill(error, code);
    return std::nullopt;
  }
  return FileStatus{(std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                    (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::unique_ptr<std::istream> open_shared(const std::filesystem::path& path, FileError* error) {
  const HANDLE h = open_handle(path, GENERIC_READ);
  if (h == INVALID_HANDLE_VALUE) {
    fill(error, GetLastError());
    return nullptr;
  }
  return std::make_unique<HandleStream>(h);
}

// The profile's own folders are private to their user already, and what is made inside them
// inherits that.
void create_private_directories(const std::filesystem::path& dir) {
  if (!dir.empty()) std::filesystem::create_directories(dir);
}

bool restrict_to_user(const std::filesystem::path&) { return true; }

void write_new_file_synced(const std::filesystem::path& path, std::string_view bytes) {
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw_last_error("cannot create", path);
  while (!bytes.empty()) {
    const DWORD want = DWORD(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(h, bytes.data(), want, &wrote, nullptr) || wrote == 0) {
      const DWORD code = GetLastError();
      CloseHandle(h);
      SetLastError(code);
      throw_last_error("cannot write", path);
    }
    bytes.remove_prefix(wrote);
  }
  // Without this a power cut shortly after the rename can leave the new name on an empty file.
  if (!FlushFileBuffers(h)) {
    const DWORD code = GetLastError();
    CloseHandle(h);
    SetLastError(code);
    throw_last_error("cannot flush", path);
  }
  CloseHandle(h);
}

void replace_synced(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    throw_last_error("cannot rename to", to);
}

std::FILE* open_for_append(const std::filesystem::path& path) {
  return _wfopen(path.c_str(), L"ab");
}

}  // namespace pellwyn::native
