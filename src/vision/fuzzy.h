#pragma once
// Fuzzy string similarity for matching OCR readings against card names.
//
// Scores run from 0 to 100. Strings are UTF-8; every length and comparison counts Unicode code
// points, so "Æther" is five characters, not six bytes. Nothing is preprocessed: case,
// punctuation and white space all count. Tokens are the pieces between runs of Unicode white
// space.
//
// Only the first MAX_SCORED_LENGTH code points of each text are scored. Card names and readings of
// a name plate are far shorter; the window search of the partial measures costs the cube of the
// length, so a long text (a damaged reading, a hostile argument) would otherwise take minutes.
#include <cstddef>
#include <string>
#include <string_view>

namespace pellwyn::vision {

inline constexpr std::size_t MAX_SCORED_LENGTH = 128;

// Normalised Indel similarity: 100 * (1 - (insertions + deletions) / total length).
double ratio(std::string_view s1, std::string_view s2);

// The best ratio of the shorter string against every same-length window of the longer one,
// including the windows cut short at either end.
double partial_ratio(std::string_view s1, std::string_view s2);

// ratio of the tokens sorted and re-joined with single spaces.
double token_sort_ratio(std::string_view s1, std::string_view s2);

// Compares the shared tokens and the two remainders; 100 when one token set contains the other.
double token_set_ratio(std::string_view s1, std::string_view s2);

// partial_ratio over sorted tokens (and over the differing tokens alone); 100 when the two
// strings share any token.
double partial_token_ratio(std::string_view s1, std::string_view s2);

// The weighted ratio: the best of the measures above, each weighted by how far the two lengths
// differ. 0 when either string is empty.
double weighted_ratio(std::string_view s1, std::string_view s2);

// The same on code points, for callers that score one text against many names.
double weighted_ratio(std::u32string_view s1, std::u32string_view s2);

// UTF-8 to code points; a malformed byte becomes U+FFFD rather than failing.
std::u32string to_code_points(std::string_view utf8);

// The white space that separates tokens (Unicode's, as str.split() knows it).
bool is_white_space(char32_t c);

}  // namespace pellwyn::vision
