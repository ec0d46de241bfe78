#pragma once
// Times the program writes: UTC in ISO 8601.
#include <chrono>
#include <string>
#include <string_view>

namespace pellwyn {

// "2026-01-02T03:04:05" followed by `fraction_digits` digits of the second (3 or 6; 0 for none)
// and `zone` ("Z" or "+00:00", as the reader of the text expects).
std::string utc_text(std::chrono::system_clock::time_point time, int fraction_digits,
                     std::string_view zone);

}  // namespace pellwyn
