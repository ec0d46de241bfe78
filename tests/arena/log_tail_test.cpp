#include "arena/log_tail.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>

#include "arena/utf8.h"

namespace pellwyn::arena {
namespace {

namespace fs = std::filesystem;

class LogTailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("pellwyn-tail-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = dir_ / "Player.log";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& text, std::ios::openmode mode = std::ios::trunc) {
    std::ofstream(path_, std::ios::binary | mode) << text;
  }
  void append(const std::string& text) { write(text, std::ios::app); }
  // A new file under the same name (a new inode, as when the game restarts).
  void replace(const std::string& text) {
    const fs::path fresh = dir_ / "fresh.log";
    std::ofstream(fresh, std::ios::binary) << text;
    fs::rename(fresh, path_);
  }

  fs::path dir_, path_;
};

std::string pattern(std::size_t size) {
  std::string s(size, ' ');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + i % 23);
  return s;
}

TEST_F(LogTailTest, SmallLogIsDeliveredWholeThenOnlyWhatIsAppended) {
  write("first\n");
  LogTail tail(path_);
  EXPECT_EQ(tail.poll(), "first\n");
  EXPECT_EQ(tail.poll(), std::nullopt);
  append("second \xC3\xA9\n");
  EXPECT_EQ(tail.poll(), "second \xC3\xA9\n");
  EXPECT_EQ(tail.poll(), std::nullopt);
}

TEST_F(LogTailTest, LargeLogStartsSixMebibytesFromTheEnd) {
  const std::string content = pattern(10u << 20);
  write(content);
  LogTail tail(path_);
  const auto first = tail.poll();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), LogTail::START_BYTES);
  EXPECT_TRUE(*first == content.substr(content.size() - LogTail::START_BYTES));
}

TEST_F(LogTailTest, TruncationAndReplacementRestartFromTheNewFile) {
  write(pattern(1000));
  LogTail tail(path_);
  ASSERT_TRUE(tail.poll());
  write("short\n");  // truncated below the offset
  EXPECT_EQ(tail.poll(), "short\n");
  // A new file already longer than the old offset is still read from its start.
  const std::string bigger = pattern(3000);
  replace(bigger);
  EXPECT_EQ(tail.poll(), bigger);
  append("more");
  EXPECT_EQ(tail.poll(), "more");
}

TEST_F(LogTailTest, WaitsQuietlyWhileTheFileIsMissing) {
  LogTail tail(path_);
  EXPECT_EQ(tail.poll(), std::nullopt);
  write("hello world");
  EXPECT_EQ(tail.poll(), "hello world");
  fs::remove(path_);
  EXPECT_EQ(tail.poll(), std::nullopt);
  // Shorter than what was read, so it is a new file whatever identity the system gives it.
  write("again");
  EXPECT_EQ(tail.poll(), "again");
}

TEST_F(LogTailTest, CharacterCutByTheWriterWaitsForItsLastBytes) {
  write("caf\xC3");
  LogTail tail(path_);
  EXPECT_EQ(tail.poll(), "caf");
  append("\xA9 \xE2\x80");
  EXPECT_EQ(tail.poll(), "\xC3\xA9 ");
  append("\x94!\xFF");
  EXPECT_EQ(tail.poll(), "\xE2\x80\x94!\xEF\xBF\xBD");
  // Held-back bytes of a file that was replaced are dropped, not glued to the new file.
  append("\xC3");
  EXPECT_EQ(tail.poll(), std::nullopt);
  replace("\xA9new");
  EXPECT_EQ(tail.poll(), "\xEF\xBF\xBDnew");
}

TEST_F(LogTailTest, NextBlocksUntilTextArrivesAndStopsOnRequest) {
  write("x");
  LogTail tail(path_, 0.01);
  EXPECT_EQ(tail.next(), "x");
  std::atomic<int> polls = 0;
  const auto stop = [&] { return ++polls > 3; };
  EXPECT_EQ(tail.next(stop), std::nullopt);
  EXPECT_EQ(polls.load(), 4);

  std::vector<std::string> chunks;
  append("y");
  polls = 0;
  tail.follow([&](std::string_view chunk) { chunks.emplace_back(chunk); }, stop);
  EXPECT_EQ(chunks, std::vector<std::string>{"y"});
}

TEST(Utf8StreamDecoder, ReplacesEachBrokenSequenceOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\x80" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE2\x82" "x", "\xEF\xBF\xBD" "x"},                  // truncated in the middle
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : cases) {
    Utf8StreamDecoder decoder;
    EXPECT_EQ(decoder.decode(in), out);
    EXPECT_FALSE(decoder.has_pending());
  }
}

TEST(Utf8StreamDecoder, CarriesACutCharacterToTheNextPiece) {
  const std::string text = "\xF0\x9F\x98\x80 \xC3\xA9";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    Utf8StreamDecoder decoder;
    std::string out = decoder.decode(text.substr(0, cut));
    out += decoder.decode(text.substr(cut));
    EXPECT_EQ(out, text) << cut;
  }
  Utf8StreamDecoder decoder;
  EXPECT_EQ(decoder.decode("ab\xE2\x82"), "ab");
  EXPECT_EQ(decoder.finish(), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace pellwyn::arena
