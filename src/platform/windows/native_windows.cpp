// The Windows side of core/native.h: wide environment reads, the file index as the file's
// identity, and reads that share the file with the program writing it.
#include <windows.h>
// After windows.h: the C runtime's descriptor calls.
#include <fcntl.h>
#include <io.h>

#include <ext/stdio_filebuf.h>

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

// A stream that reads from a descriptor and closes it when destroyed.
class DescriptorStream : public std::istream {
 public:
  explicit DescriptorStream(int fd) : std::istream(nullptr), buf_(fd, std::ios::in | std::ios::binary) {
    rdbuf(&buf_);
  }

 private:
  __gnu_cxx::stdio_filebuf<char> buf_;
};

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
  // The descriptor takes the handle over, and the stream the descriptor.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    fill(error, ERROR_TOO_MANY_OPEN_FILES);
    return nullptr;
  }
  return std::make_unique<DescriptorStream>(fd);
}

}  // namespace pellwyn::native
