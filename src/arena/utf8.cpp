#include "arena/utf8.h"

#include <cstdint>

namespace pellwyn::arena {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

struct Lead {
  int length;             // 0: not a lead byte
  std::uint8_t lo, hi;    // allowed range of the second byte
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
    const Lead lead = lead_of(p[i]);
    std::size_t len = 1;  // bytes belonging to this (possibly broken) sequence
    bool ok = lead.length > 0;
    if (ok) {
      for (; len < static_cast<std::size_t>(lead.length); ++len) {
        if (i + len >= n) {
          flush_run(i);
          return n - i;
        }
        const std::uint8_t c = p[i + len];
        const std::uint8_t lo = len == 1 ? lead.lo : 0x80;
        const std::uint8_t hi = len == 1 ? lead.hi : 0xBF;
        if (c < lo || c > hi) {
          ok = false;
          break;
        }
      }
    }
    if (ok) {
      i += len;
      continue;
    }
    flush_run(i);
    out.append(REPLACEMENT);
    i += len;
    run = i;
  }
  flush_run(n);
  return 0;
}

}  // namespace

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
