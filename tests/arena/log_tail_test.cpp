#include "arena/log_tail.h"

#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string_view>
#include <vector>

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

// The first read of a big log starts wherever the last 6 MiB begin, often inside a character:
// its stray bytes become replacement characters, and the rest arrives as written.
TEST_F(LogTailTest, FirstReadStartingInsideACharacterReplacesItsStrayBytes) {
  std::string content = pattern(7u << 20);
  const std::size_t start = content.size() - LogTail::START_BYTES;
  content.replace(start - 2, 4, "\xF0\x9F\x98\x80");  // the read starts at its third byte
  write(content);
  LogTail tail(path_);
  const auto first = tail.poll();
  ASSERT_TRUE(first);
  EXPECT_TRUE(*first == "\xEF\xBF\xBD\xEF\xBF\xBD" + content.substr(start + 2));
  append("\xC3\xA9");
  EXPECT_EQ(tail.poll(), "\xC3\xA9");
}

// However much is appended between two polls, one poll reads at most one piece of it; the pieces
// join up to exactly the text one read of the whole would give, characters cut by a piece's end
// and broken bytes included; and the memory a big piece took is given back by the next poll.
TEST_F(LogTailTest, BigAppendArrivesInBoundedPiecesAndItsMemoryIsGivenBack) {
  write("start\n");
  LogTail tail(path_);
  ASSERT_EQ(tail.poll(), "start\n");
  constexpr std::size_t PIECE = LogTail::PIECE_BYTES;
  std::string appended = pattern(2 * PIECE + 5000);
  for (std::size_t i = 100; i < appended.size(); i += 997) appended[i] = '\xFF';
  appended.replace(1000, 1 << 20, std::string(1 << 20, '\x80'));  // a long run of broken bytes
  appended.replace(PIECE - 1, 3, "\xE2\x82\xAC");                 // cut by the first piece's end
  appended.replace(2 * PIECE - 2, 4, "\xF0\x9F\x98\x80");         // and by the second's
  append(appended);
  Utf8StreamDecoder whole;
  const std::string expected = whole.decode(appended) + whole.finish();

  std::string text;
  int chunks = 0;
  std::uintmax_t offset = tail.offset();
  while (const auto chunk = tail.poll()) {
    EXPECT_LE(tail.offset() - offset, PIECE);
    offset = tail.offset();
    text += *chunk;
    ++chunks;
  }
  EXPECT_EQ(chunks, 3);
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected);
  EXPECT_LE(tail.buffer_bytes(), LogTail::KEPT_BYTES);
  append("after\n");
  EXPECT_EQ(tail.poll(), "after\n");
  EXPECT_LE(tail.buffer_bytes(), LogTail::KEPT_BYTES);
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

// What the tail wrote to the program's log while alive.
class LogCapture {
 public:
  LogCapture() {
    lines_.clear();
    previous_ = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
          if (std::string_view(context.category ? context.category : "") != "pellwyn.arena") return;
          lines_.push_back((type == QtWarningMsg ? "WARN " : "INFO ") + text.toStdString());
        });
  }
  ~LogCapture() { qInstallMessageHandler(previous_); }
  // The lines containing `word`.
  std::vector<std::string> with(const std::string& word) const {
    std::vector<std::string> out;
    for (const auto& line : lines_)
      if (line.find(word) != std::string::npos) out.push_back(line);
    return out;
  }

 private:
  static inline std::vector<std::string> lines_;
  QtMessageHandler previous_;
};

// Every failure the tail absorbs leaves one line in the program's log, not one per poll.
TEST_F(LogTailTest, SwallowedFailuresAreLoggedOnceEach) {
  LogCapture log;
  fs::create_directories(path_);  // there, but not readable as a file
  LogTail tail(path_);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(tail.poll(), std::nullopt);
  const auto unreadable = log.with("cannot");
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable[0].rfind("WARN ", 0), 0u);
  EXPECT_NE(unreadable[0].find(path_.string()), std::string::npos);

  fs::remove(path_);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(tail.poll(), std::nullopt);
  EXPECT_EQ(log.with("waiting").size(), 1u);

  write(pattern(100));
  ASSERT_TRUE(tail.poll());
  replace(pattern(10));
  ASSERT_TRUE(tail.poll());
  EXPECT_EQ(log.with("replaced").size(), 1u);
  write("x");
  ASSERT_TRUE(tail.poll());
  EXPECT_EQ(log.with("truncated").size(), 1u);
}

TEST(Utf8StreamDecoder, ReplacesEachBrokenSequenceOnce) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\x80"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xE2\x82"
       "x",
       "\xEF\xBF\xBD"
       "x"},  // truncated in the middle
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [in, out] : cases) {
    Utf8StreamDecoder decoder;
    EXPECT_EQ(decoder.decode(in), out);
    EXPECT_FALSE(decoder.has_pending());
  }
}

// Well-formed text is used where it lies; only broken text is copied.
TEST(DecodeUtf8, CopiesOnlyBrokenText) {
  std::string scratch;
  std::size_t held = 9;
  const std::string good = "plain \xC3\xA9 text, long enough for the wide steps";
  std::string_view text = decode_utf8(good, scratch, held);
  EXPECT_EQ(text.data(), good.data());
  EXPECT_EQ(text.size(), good.size());
  EXPECT_EQ(held, 0u);
  const std::string cut = good + "\xF0\x9F";
  text = decode_utf8(cut, scratch, held);
  EXPECT_EQ(text.data(), cut.data());
  EXPECT_EQ(text, good);
  EXPECT_EQ(held, 2u);
  const std::string broken = good + "\xFF" + good + "\xE2\x82";
  text = decode_utf8(broken, scratch, held);
  EXPECT_EQ(text, good + "\xEF\xBF\xBD" + good);
  EXPECT_EQ(held, 2u);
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
