/*
 * Turns a system clock time into ISO 8601 text by splitting it into a calendar day and a time of
 * day and printing both into a fixed buffer.
 */
#include "core/clock.h"

#include <cstdio>

namespace pellwyn {

std::string utc_text(std::chrono::system_clock::time_point time, int fraction_digits,
                     std::string_view zone) {
  using namespace std::chrono;
  // Rounding down, not toward zero, keeps the time of day from going negative for times before
  // 1970.
  const auto us = floor<microseconds>(time);
  const auto day = floor<days>(us);
  const year_month_day date(day);
  const hh_mm_ss clock(us - day);
  char text[64];
  int n = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d",
                        static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                        static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                        static_cast<int>(clock.minutes().count()),
                        static_cast<int>(clock.seconds().count()));
  const long long micros = clock.subseconds().count();
  // Three digits are cut, not rounded: 123999 microseconds gives ".123".
  if (fraction_digits == 3)
    n += std::snprintf(text + n, sizeof text - n, ".%03lld", micros / 1000);
  else if (fraction_digits == 6)
    n += std::snprintf(text + n, sizeof text - n, ".%06lld", micros);
  return std::string(text, static_cast<std::size_t>(n)) + std::string(zone);
}

}  // namespace pellwyn
