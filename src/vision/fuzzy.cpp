/*
 * Scores how alike two strings are, from 0 to 100. The entry points at the end decode UTF-8 where
 * needed, cut each text to MAX_SCORED_LENGTH and hand it to the matching internal scorer.
 * Whole-text, sliding-window and token scores rest on the longest common subsequence, which gives
 * the number of insertions and deletions between two texts. The weighted score picks which of them
 * to combine from how different the lengths are. Nothing is kept between calls.
 */
#include "vision/fuzzy.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pellwyn::vision {

namespace {

using Text = std::u32string;
using View = std::u32string_view;
using Tokens = std::vector<Text>;

constexpr double UNBASE_SCALE = 0.95;

// The cut bounds the work, which grows with the product of the two lengths. It comes before
// splitting, so the last token may be scored incomplete.
View scored(View s) { return s.substr(0, MAX_SCORED_LENGTH); }
// Returns an owned copy, since a view into the decoded temporary would dangle.
Text scored(std::string_view utf8) { return Text(scored(to_code_points(utf8))); }

// Keeps a single row of the dynamic programming table, sized by the shorter text after the swap.
size_t lcs_length(View a, View b) {
  if (a.size() < b.size()) std::swap(a, b);
  std::vector<size_t> row(b.size() + 1, 0);
  for (char32_t ca : a) {
    size_t diagonal = 0;
    for (size_t j = 1; j <= b.size(); ++j) {
      // Saves the previous row's value before it is overwritten; the next column needs it as its
      // diagonal.
      size_t above = row[j];
      row[j] = ca == b[j - 1] ? diagonal + 1 : std::max(row[j], row[j - 1]);
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Indel distance normalised by the combined length, as a similarity from 0 to 100.
double similarity(size_t distance, size_t total) {
  if (total == 0) return 100.0;
  return 100.0 * (1.0 - static_cast<double>(distance) / static_cast<double>(total));
}

// Each common character saves one deletion and one insertion. "abcd" and "abed" share 3 of 8
// characters in all, so the distance is 2 and the score 75. Two empty texts score 100.
double ratio_of(View a, View b) {
  size_t total = a.size() + b.size();
  return similarity(total - 2 * lcs_length(a, b), total);
}

// Slides the shorter `needle` over `hay` (needle.size() <= hay.size(), both non-empty).
double partial_windows(View needle, View hay) {
  size_t m = needle.size(), n = hay.size();
  double best = 0.0;
  auto consider = [&](View window) {
    best = std::max(best, ratio_of(needle, window));
    // Exact comparison works here because a distance of 0 gives exactly 100.
    return best == 100.0;
  };
  // Windows shorter than the needle cover matches cut off at either end of the text. With 3
  // against 5 characters these are prefixes of 1 and 2, full windows at 0 to 2, then suffixes from
  // 3 and 4.
  for (size_t i = 1; i < m; ++i)
    if (consider(hay.substr(0, i))) return best;
  for (size_t i = 0; i + m <= n; ++i)
    if (consider(hay.substr(i, m))) return best;
  for (size_t i = n - m + 1; i < n; ++i)
    if (consider(hay.substr(i))) return best;
  return best;
}

double partial_of(View a, View b) {
  if (a.empty() || b.empty()) return a.size() == b.size() ? 100.0 : 0.0;
  if (a.size() > b.size()) std::swap(a, b);
  double best = partial_windows(a, b);
  // Only the second argument is cut into windows, so at equal lengths swapping the roles can find
  // a better match.
  if (best != 100.0 && a.size() == b.size()) best = std::max(best, partial_windows(b, a));
  return best;
}

Tokens split(View s) {
  Tokens tokens;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_white_space(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !is_white_space(s[i])) ++i;
    if (i > start) tokens.emplace_back(s.substr(start, i - start));
  }
  return tokens;
}

Tokens sorted(Tokens tokens) {
  std::sort(tokens.begin(), tokens.end());
  return tokens;
}

Tokens sorted_set(Tokens tokens) {
  tokens = sorted(std::move(tokens));
  tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
  return tokens;
}

Text join(const Tokens& tokens) {
  Text out;
  for (const auto& t : tokens) {
    // Compares addresses, not values: a repeated first token must still get its space.
    if (&t != &tokens.front()) out += U' ';
    out += t;
  }
  return out;
}

// Shared tokens and the remainders of each side, all sorted and without repeats.
struct Decomposition {
  Tokens shared, only_a, only_b;
};

// Both inputs must be sorted by the same order, as the standard set algorithms require.
Decomposition decompose(const Tokens& set_a, const Tokens& set_b) {
  Decomposition d;
  std::set_intersection(set_a.begin(), set_a.end(), set_b.begin(), set_b.end(),
                        std::back_inserter(d.shared));
  std::set_difference(set_a.begin(), set_a.end(), set_b.begin(), set_b.end(),
                      std::back_inserter(d.only_a));
  std::set_difference(set_b.begin(), set_b.end(), set_a.begin(), set_a.end(),
                      std::back_inserter(d.only_b));
  return d;
}

double token_sort_of(View a, View b) {
  return ratio_of(join(sorted(split(a))), join(sorted(split(b))));
}

double token_set_of(View a, View b) {
  Tokens set_a = sorted_set(split(a)), set_b = sorted_set(split(b));
  if (set_a.empty() || set_b.empty()) return 0.0;
  Decomposition d = decompose(set_a, set_b);
  // One side's tokens all occur in the other, so "new york" against "new york city" scores 100.
  if (!d.shared.empty() && (d.only_a.empty() || d.only_b.empty())) return 100.0;

  Text diff_ab = join(d.only_a), diff_ba = join(d.only_b);
  size_t sect = join(d.shared).size();
  size_t gap = sect != 0 ? 1 : 0;
  // "shared + a-remainder" against "shared + b-remainder": only the remainders differ.
  size_t sect_ab = sect + gap + diff_ab.size();
  size_t sect_ba = sect + gap + diff_ba.size();
  size_t total = diff_ab.size() + diff_ba.size();
  // The shared part adds to the length but not to the distance. For "red fox" and "red dog" the
  // remainders differ by 6 - 2 * 1 = 4, over 7 + 7 characters: about 71.4.
  double result = similarity(total - 2 * lcs_length(diff_ab, diff_ba), sect_ab + sect_ba);
  if (sect == 0) return result;
  // Each combined string against the shared part alone differs by exactly its remainder.
  double ab = similarity(gap + diff_ab.size(), sect + sect_ab);
  double ba = similarity(gap + diff_ba.size(), sect + sect_ba);
  return std::max({result, ab, ba});
}

double partial_token_of(View a, View b) {
  if (a.empty() || b.empty()) return 0.0;
  Tokens list_a = split(a), list_b = split(b);
  Decomposition d = decompose(sorted_set(list_a), sorted_set(list_b));
  // A shared token is itself a perfect partial match.
  if (!d.shared.empty()) return 100.0;
  double result = partial_of(join(sorted(list_a)), join(sorted(list_b)));
  // Without repeated tokens the remainders are the whole token lists: nothing new to score.
  if (list_a.size() == d.only_a.size() && list_b.size() == d.only_b.size()) return result;
  return std::max(result, partial_of(join(d.only_a), join(d.only_b)));
}

double weighted_of(View a, View b) {
  // Also keeps the length ratio below from dividing by zero.
  if (a.empty() || b.empty()) return 0.0;
  double len_a = static_cast<double>(a.size()), len_b = static_cast<double>(b.size());
  double len_ratio = len_a > len_b ? len_a / len_b : len_b / len_a;
  double best = ratio_of(a, b);
  if (len_ratio < 1.5) {
    double token = std::max(token_sort_of(a, b), token_set_of(a, b));
    return std::max(best, token * UNBASE_SCALE);
  }
  // Lengths 10 and 20 give 0.9, 10 and 90 give 0.6. A perfect partial token match then reaches at
  // most 85.5 or 57.
  double partial_scale = len_ratio <= 8.0 ? 0.9 : 0.6;
  best = std::max(best, partial_of(a, b) * partial_scale);
  return std::max(best, partial_token_of(a, b) * UNBASE_SCALE * partial_scale);
}

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::u32string to_code_points(std::string_view utf8) {
  constexpr char32_t BAD = 0xFFFD;
  constexpr char32_t SMALLEST[] = {0, 0x80, 0x800, 0x10000};  // rejects overlong forms
  std::u32string out;
  // Each byte yields at most one code point, so this is enough room.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    auto lead = static_cast<uint8_t>(utf8[i++]);
    size_t extra = 0;
    char32_t cp = lead;
    if ((lead & 0xE0) == 0xC0) {
      extra = 1, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, cp = lead & 0x07;
    } else if (lead >= 0x80) {
      out += BAD;
      continue;
    }
    size_t k = 0;
    for (; k < extra && i + k < utf8.size(); ++k) {
      auto next = static_cast<uint8_t>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) break;
      cp = (cp << 6) | (next & 0x3F);
    }
    // The index has only passed the lead byte, so the bytes after a failure are read again: E2 28
    // A1 gives BAD, "(", BAD.
    if (k < extra || cp < SMALLEST[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += BAD;  // resynchronise right after the bad lead byte
      continue;
    }
    out += cp;
    i += extra;
  }
  return out;
}

double ratio(std::string_view s1, std::string_view s2) { return ratio_of(scored(s1), scored(s2)); }

double partial_ratio(std::string_view s1, std::string_view s2) {
  return partial_of(scored(s1), scored(s2));
}

double token_sort_ratio(std::string_view s1, std::string_view s2) {
  return token_sort_of(scored(s1), scored(s2));
}

double token_set_ratio(std::string_view s1, std::string_view s2) {
  return token_set_of(scored(s1), scored(s2));
}

double partial_token_ratio(std::string_view s1, std::string_view s2) {
  return partial_token_of(scored(s1), scored(s2));
}

double weighted_ratio(std::string_view s1, std::string_view s2) {
  return weighted_of(scored(s1), scored(s2));
}

// For text already decoded: it is only cut, not copied.
double weighted_ratio(std::u32string_view s1, std::u32string_view s2) {
  return weighted_of(scored(s1), scored(s2));
}

}  // namespace pellwyn::vision
