#include "arena/log_tail.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "arena/utf8.h"
#include "core/native.h"

namespace pellwyn::arena {
namespace {

using native::path_text;

// Room in front of the bytes read: a read that starts inside a character (the first read of a
// big log usually does) begins with up to three stray continuation bytes, and their replacement
// characters are written there instead of copying the whole text.
constexpr std::size_t FRONT = 16;
constexpr std::size_t BLOCK = 1 << 16;
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

LogTail::LogTail(std::filesystem::path path, double poll_interval_s)
    : path_(std::move(path)), poll_interval_s_(poll_interval_s), notes_(make_log_tail_notes()) {}
LogTail::~LogTail() = default;
LogTail::LogTail(LogTail&&) noexcept = default;
LogTail& LogTail::operator=(LogTail&&) noexcept = default;

// Reads from the offset towards the current end of the file, at most one piece, into the reused
// buffer.
bool LogTail::read_from_offset(std::uintmax_t size) {
  native::FileError error;
  const std::unique_ptr<std::istream> file = native::open_shared(path_, &error);
  if (file) {
    file->seekg(static_cast<std::streamoff>(offset_));
    if (!*file) error.reason = "cannot seek to byte " + std::to_string(offset_);
  }
  if (!file || !*file) {
    notes_->warn("unreadable", "cannot open the game's log " + path_text(path_) + ": " +
                                   error.reason + "; trying again");
    return false;
  }
  std::istream& in = *file;
  // The file may keep growing while we read: read on past the size seen, up to a whole piece.
  const std::size_t expected = static_cast<std::size_t>(
      std::min<std::uintmax_t>(size > offset_ ? size - offset_ : 0, PIECE_BYTES));
  read_ = 0;
  while (read_ < PIECE_BYTES) {
    if (capacity_ < FRONT + read_ + BLOCK && capacity_ < FRONT + PIECE_BYTES) {
      const std::size_t grown =
          std::min(FRONT + PIECE_BYTES, std::max(FRONT + expected + BLOCK, 2 * capacity_));
      auto bigger = std::unique_ptr<char[]>(new char[grown]);
      if (read_) std::memcpy(bigger.get() + FRONT, buffer_.get() + FRONT, read_);
      buffer_ = std::move(bigger);
      capacity_ = grown;
    }
    const std::size_t room = std::min(capacity_ - FRONT, PIECE_BYTES) - read_;
    in.read(buffer_.get() + FRONT + read_, static_cast<std::streamsize>(room));
    read_ += static_cast<std::size_t>(in.gcount());
    if (in.eof()) return true;
    if (!in) {
      notes_->warn("unreadable",
                   "cannot read the game's log " + path_text(path_) + "; trying again");
      return false;
    }
  }
  return true;  // a whole piece: the rest comes with the next poll
}

// The previous chunk is done with once the next poll begins. Without this, one big append would
// keep the memory it took for as long as the program runs.
void LogTail::give_back_big_buffers() {
  if (capacity_ > KEPT_BYTES) {
    buffer_.reset();
    capacity_ = 0;
  }
  if (text_.capacity() > KEPT_BYTES) std::string().swap(text_);
}

// The text of the bytes read. A character whose last bytes the game has not written yet is left
// for the next poll (the offset stays in front of it).
std::string_view LogTail::decode_read() {
  char* const bytes = buffer_.get() + FRONT;
  std::size_t stray = 0;
  while (stray < 3 && stray < read_ && continues_character(bytes[stray])) ++stray;
  std::size_t held = 0;
  std::string_view text = decode_utf8(std::string_view(bytes + stray, read_ - stray), text_, held);
  offset_ += read_ - held;
  if (stray == 0) return text;
  // Each stray byte stands for one replacement character.
  if (text.data() == text_.data()) {
    std::string front;
    for (std::size_t i = 0; i < stray; ++i) front += REPLACEMENT;
    text_.insert(0, front);
    return text_;
  }
  char* const start = bytes + stray - stray * REPLACEMENT.size();
  for (std::size_t i = 0; i < stray; ++i)
    std::memcpy(start + i * REPLACEMENT.size(), REPLACEMENT.data(), REPLACEMENT.size());
  return {start, text.size() + stray * REPLACEMENT.size()};
}

std::optional<std::string_view> LogTail::poll() {
  give_back_big_buffers();
  native::FileError error;
  const auto status = native::file_status(path_, &error);
  if (!status) {
    if (error.missing) {
      if (!missing_) notes_->info("", "waiting for the game's log at " + path_text(path_));
      missing_ = true;
    } else {
      notes_->warn("status", "cannot read the status of the game's log " + path_text(path_) + ": " +
                                 error.reason + "; trying again");
    }
    return std::nullopt;
  }
  missing_ = false;
  const bool replaced = identity_ && *identity_ != status->identity;
  const bool truncated = !replaced && status->size < offset_;
  if (!identity_ || replaced || truncated) {
    if (replaced || truncated) {
      const std::string how = replaced ? "replaced" : "truncated";
      notes_->info(how, "the game's log was " + how + " ; reading it again from " +
                            (status->size > START_BYTES ? "its last 6 MiB" : "its start"));
    }
    offset_ = status->size > START_BYTES ? status->size - START_BYTES : 0;
    identity_ = status->identity;
    size_seen_ = 0;
  } else if (status->size == size_seen_) {
    return std::nullopt;  // not grown: nothing to open
  }
  if (!read_from_offset(status->size)) return std::nullopt;
  // Where the read stopped: short of the size after a whole piece, so the next poll reads on.
  size_seen_ = offset_ + read_;
  const std::string_view text = decode_read();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string_view> LogTail::next(const StopFn& stop) {
  for (;;) {
    if (stop && stop()) return std::nullopt;
    if (auto chunk = poll()) return chunk;
    std::this_thread::sleep_for(std::chrono::duration<double>(poll_interval_s_));
  }
}

void LogTail::follow(const std::function<void(std::string_view)>& on_chunk, const StopFn& stop) {
  while (auto chunk = next(stop)) on_chunk(*chunk);
}

}  // namespace pellwyn::arena
