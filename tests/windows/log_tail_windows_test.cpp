// The log tail on Windows files: the file index tells a replaced log apart, the game's open
// handle does not stop the reads, and sizes beyond 4 GiB are read at the right offset.
#include <gtest/gtest.h>

#include "arena/log_tail.h"
#include "win32_test_util.h"

using namespace pellwyn;
namespace fs = std::filesystem;

namespace {

void write_file(const fs::path& path, const std::string& text) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(h);
}

// Holds the file open for writing the way the game holds its log, sharing only reading.
class Writer {
 public:
  explicit Writer(const fs::path& path)
      : h_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Writer() { CloseHandle(h_); }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  void append(const std::string& text) {
    DWORD written = 0;
    WriteFile(h_, text.data(), DWORD(text.size()), &written, nullptr);
    FlushFileBuffers(h_);
  }

 private:
  HANDLE h_;
};

std::string next_text(arena::LogTail& tail) {
  const auto chunk = tail.poll();
  return chunk ? std::string(*chunk) : std::string();
}

}  // namespace

// The new file is already longer than what was read of the old one: only its identity shows
// that it is another file, and it is read from its start.
TEST(LogTailWindows, ReplacedByALargerFileIsReadFromItsStart) {
  test::TempDir dir(L"tail-replaced");
  const fs::path log = dir.path() / "Player.log";
  write_file(log, "old session\n");
  arena::LogTail tail(log);
  EXPECT_EQ(next_text(tail), "old session\n");
  const std::string fresh = "[UnityCrossThreadLogger]a new session, longer than the old one\n";
  write_file(dir.path() / "Player-new.log", fresh);
  ASSERT_TRUE(
      MoveFileExW((dir.path() / "Player-new.log").c_str(), log.c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(next_text(tail), fresh);
  EXPECT_EQ(tail.offset(), fresh.size());
}

TEST(LogTailWindows, ReadsWhileTheGameHoldsTheFileOpen) {
  test::TempDir dir(L"tail-shared");
  const fs::path log = dir.path() / "Player.log";
  Writer game(log);
  ASSERT_TRUE(game.ok());
  game.append("first line\n");
  arena::LogTail tail(log);
  EXPECT_EQ(next_text(tail), "first line\n");
  game.append("second line\n");
  EXPECT_EQ(next_text(tail), "second line\n");
  EXPECT_EQ(next_text(tail), "");
}

// A log past 4 GiB (sparse, so nothing is written but its end) starts 6 MiB before its end.
TEST(LogTailWindows, SizesBeyondFourGibibytes) {
  test::TempDir dir(L"tail-large");
  const fs::path log = dir.path() / "Player.log";
  const std::string end = "the latest entry\n";
  const std::uint64_t size = (std::uint64_t(5) << 30) + end.size();
  {
    HANDLE h = CreateFileW(log.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(size - end.size());
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    DWORD written = 0;
    WriteFile(h, end.data(), DWORD(end.size()), &written, nullptr);
    CloseHandle(h);
  }
  arena::LogTail tail(log);
  const auto chunk = tail.poll();
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->size(), arena::LogTail::START_BYTES);
  EXPECT_TRUE(chunk->ends_with(end));
  EXPECT_EQ(tail.offset(), size);
}
