#include "arena/utf8.h"

#include <cstdint>
#include <cstring>

namespace pellwyn::arena {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

struct Lead {
  int length;           // 0: not a lead byte
  std::uint8_t lo, hi;  // allowed range of the second byte
};

// Well-formed UTF-8 (Unicode table 3-7): the second byte's range depends on the lead byte so that
// overlong forms, surrogates and code points above U+10FFFF are rejected.
Lead lead_of(std::uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

enum class Sequence { complete, cut, broken };

// The sequence starting at `p[i]` (not ASCII): how many of its bytes are well-formed so far, and
// whether it is complete, cut by the end of the bytes, or broken (a maximal ill-formed
// subsequence of that many bytes, at least one).
std::size_t sequence_at(const std::uint8_t* p, std::size_t i, std::size_t n, Sequence& state) {
  const Lead lead = lead_of(p[i]);
  state = Sequence::broken;
  if (lead.length == 0) return 1;
  std::size_t len = 1;
  for (; len < static_cast<std::size_t>(lead.length); ++len) {
    if (i + len >= n) {
      state = Sequence::cut;
      return len;
    }
    const std::uint8_t c = p[i + len];
    const std::uint8_t lo = len == 1 ? lead.lo : 0x80;
    const std::uint8_t hi = len == 1 ? lead.hi : 0xBF;
    if (c < lo || c > hi) return len;
  }
  state = Sequence::complete;
  return len;
}

bool eight_ascii(const std::uint8_t* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ull) == 0;
}

// Appends the decoded text of `s` to `out`; returns how many bytes at the end form an incomplete
// (so far valid) sequence and were left out.
std::size_t decode_into(std::string_view s, std::string& out) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  std::size_t run = 0;  // start of the current stretch of valid bytes not yet copied
  auto flush_run = [&](std::size_t end) { out.append(s.data() + run, end - run); };
  while (i < n) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    Sequence state;
    const std::size_t len = sequence_at(p, i, n, state);
    if (state == Sequence::complete) {
      i += len;
      continue;
    }
    flush_run(i);
    if (state == Sequence::cut) return n - i;
    out.append(REPLACEMENT);
    i += len;
    run = i;
  }
  flush_run(n);
  return 0;
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && eight_ascii(p + i)) {
      i += 8;
      continue;
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    Sequence state;
    const std::size_t len = sequence_at(p, i, n, state);
    if (state != Sequence::complete) return i;
    i += len;
  }
  return n;
}

std::string_view decode_utf8(std::string_view bytes, std::string& scratch, std::size_t& held) {
  const std::size_t valid = valid_utf8_prefix(bytes);
  held = 0;
  if (valid == bytes.size()) return bytes;
  Sequence state;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const std::size_t len = sequence_at(p, valid, bytes.size(), state);
  if (state == Sequence::cut) {
    held = len;
    return bytes.substr(0, valid);
  }
  scratch.clear();
  scratch.reserve(bytes.size() + bytes.size() / 8 + 16);
  scratch.append(bytes.substr(0, valid));
  held = decode_into(bytes.substr(valid), scratch);
  return scratch;
}

std::string Utf8StreamDecoder::decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + pending_.size());
  std::size_t held;
  if (pending_.empty()) {
    held = decode_into(bytes, out);
    pending_.assign(bytes.substr(bytes.size() - held));
  } else {
    std::string joined = pending_ + std::string(bytes);
    held = decode_into(joined, out);
    pending_ = joined.substr(joined.size() - held);
  }
  return out;
}

std::string Utf8StreamDecoder::finish() {
  std::string out;
  if (!pending_.empty()) out.append(REPLACEMENT);
  pending_.clear();
  return out;
}

}  // namespace pellwyn::arena
