#pragma once
// UTF-8 decoding of the game's log. Text that is already well-formed (nearly always) is used
// where it lies; only broken text is copied, with each maximal ill-formed subsequence replaced by
// U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>

namespace pellwyn::arena {

// How many bytes at the start of `bytes` form complete, well-formed characters.
std::size_t valid_utf8_prefix(std::string_view bytes);

// The text of `bytes`: a view of `bytes` itself when it is well-formed, else of `scratch`, which
// then holds the text with U+FFFD in place of every broken sequence. A character that is cut by
// the end of `bytes` but valid so far is left out of the text and its length given in `held`:
// its bytes belong in front of the next piece.
std::string_view decode_utf8(std::string_view bytes, std::string& scratch, std::size_t& held);

// The same for a byte stream that arrives in pieces, holding the bytes of a cut character back
// for the next piece.
class Utf8StreamDecoder {
 public:
  // The valid UTF-8 text of `bytes`, preceded by any bytes held back from the previous call.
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
