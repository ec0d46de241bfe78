#pragma once
// Follows the game's log file the way `tail -f` does: starts near the end of the file, survives
// the file being absent, truncated or replaced, and never keeps it open between polls.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pellwyn::arena {

// Where a tail reports what happens to the file (waiting for it, a failed read, a rotation).
// The program's own (log_tail_notes.cpp) writes to its log, letting each key through once a
// minute; a build without Qt brings its own.
class LogTailNotes {
 public:
  virtual ~LogTailNotes() = default;
  // Information; an empty key is never held back.
  virtual void info(const std::string& key, const std::string& message) = 0;
  // A failure the tail absorbs and retries.
  virtual void warn(const std::string& key, const std::string& message) = 0;
};
std::unique_ptr<LogTailNotes> make_log_tail_notes();

class LogTail {
 public:
  // How far back from the end reading starts, on first sight of a file and after a rotation.
  static constexpr std::uintmax_t START_BYTES = 6291456;
  // The most bytes one poll reads. What the file gained beyond that comes with the next polls
  // (without a pause between them), so however much is appended at once, the tail holds one
  // piece of it. As large as the catch-up read, so that the backlog still arrives whole, in the
  // first chunk.
  static constexpr std::size_t PIECE_BYTES = START_BYTES;
  // Buffers up to this size are kept from poll to poll; a bigger one, left by a big read, is
  // given back at the next poll.
  static constexpr std::size_t KEPT_BYTES = std::size_t{1} << 20;

  using StopFn = std::function<bool()>;

  explicit LogTail(std::filesystem::path path, double poll_interval_s = 0.25);
  ~LogTail();
  LogTail(LogTail&&) noexcept;
  LogTail& operator=(LogTail&&) noexcept;

  // Blocks until new text is available and returns it (never empty), or returns nothing once
  // `stop` (checked at the top of every poll) says so. Successive calls form the sequence of
  // chunks: the consumer handles one chunk before asking for the next. A chunk is the text of at
  // most PIECE_BYTES bytes of the file. The text lives in the tail's own buffers, which the next
  // poll reuses: it is valid until then.
  std::optional<std::string_view> next(const StopFn& stop = {});
  // Calls `on_chunk` with every chunk until `stop` says so.
  void follow(const std::function<void(std::string_view)>& on_chunk, const StopFn& stop = {});

  // One poll without sleeping: the text that became available, or nothing when there is none
  // (file absent, unreadable, or not grown). Valid until the next poll.
  std::optional<std::string_view> poll();

  const std::filesystem::path& path() const { return path_; }
  // Where the next read starts: the bytes read so far, less those of a character the game has
  // not finished writing (they are read again with the rest of it).
  std::uintmax_t offset() const { return offset_; }
  // The memory the tail's buffers hold.
  std::size_t buffer_bytes() const { return capacity_ + text_.capacity(); }

 private:
  bool read_from_offset(std::uintmax_t size);
  void give_back_big_buffers();
  std::string_view decode_read();

  std::filesystem::path path_;
  double poll_interval_s_;
  std::optional<std::uintmax_t> identity_;
  std::uintmax_t offset_ = 0;
  std::uintmax_t size_seen_ = 0;  // the file's size when it was last read
  bool missing_ = false;
  // Bytes read by the last poll, behind a little room for replacement characters in front.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t read_ = 0;
  std::string text_;  // the decoded text when the bytes were not well-formed
  std::unique_ptr<LogTailNotes> notes_;
};

}  // namespace pellwyn::arena
