#pragma once
// UTF-8 decoding of a byte stream that arrives in pieces: a character cut in two by a piece
// boundary waits for the rest of its bytes instead of turning into replacement characters.
#include <string>
#include <string_view>

namespace pellwyn::arena {

class Utf8StreamDecoder {
 public:
  // The valid UTF-8 text of `bytes`, preceded by any bytes held back from the previous call.
  // Each maximal ill-formed subsequence becomes one U+FFFD; an incomplete but so far valid
  // sequence at the very end is held back for the next call.
  std::string decode(std::string_view bytes);
  // Ends the stream: the held-back bytes, if any, as U+FFFD.
  std::string finish();
  // Forgets the held-back bytes (the stream they belonged to is gone).
  void reset() { pending_.clear(); }
  bool has_pending() const { return !pending_.empty(); }

 private:
  std::string pending_;
};

}  // namespace pellwyn::arena
