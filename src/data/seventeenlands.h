#pragma once
// 17lands' per-card statistics for a set and format, the letter grades derived from the
// games-in-hand win rate, and the embargo on statistics of sets that are too new.
// Stateless: every function may be called from any thread.
#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "net/http_client.h"

namespace pellwyn::data {

inline constexpr std::string_view SEVENTEENLANDS = "https://www.17lands.com";

struct GradeBand {
  double z;
  std::string_view grade;
};
// Tried from the top: the first band whose threshold the z-score reaches; below all, "F".
inline constexpr std::array<GradeBand, 12> GRADE_BANDS = {{{2.5, "A+"},
                                                           {2.0, "A"},
                                                           {1.5, "A-"},
                                                           {1.0, "B+"},
                                                           {0.5, "B"},
                                                           {0.17, "B-"},
                                                           {-0.17, "C+"},
                                                           {-0.5, "C"},
                                                           {-1.0, "C-"},
                                                           {-1.5, "D+"},
                                                           {-2.0, "D"},
                                                           {-2.5, "D-"}}};

// The largest ratings answer taken; a set's rows are a few hundred kilobytes.
inline constexpr std::size_t RATINGS_MAX_BYTES = 16u << 20;

// The range a statistic can have. A value outside it (a win rate of 1e308, an average pick of
// -3), or one that is not finite, is no statistic and counts as absent.
struct StatRange {
  double low;
  double high;
};
inline constexpr StatRange RATE{0, 1};          // win rates, play rate
inline constexpr StatRange IMPROVEMENT{-1, 1};  // the difference of two win rates
inline constexpr StatRange PICK{1, 15};         // average pick positions in a pack

// The value as a number (a JSON number or a numeric text) when it lies in `range`.
std::optional<double> statistic(const Json& value, StatRange range);

// The ratings rows (a JSON array, each row with "grade" set) of the expansion and event type.
// An empty expansion gives an empty array without a request. Throws on transport errors, a final
// status >= 400 ("HTTP {status}"), a body that is not JSON and a win rate that is not a number.
// base: scheme and host of 17lands. Without a client, one with a 45 s time-out is used.
Json fetch_ratings(std::string_view expansion, std::string_view event_type = "PremierDraft",
                   net::HttpClient* http = nullptr, std::string_view base = SEVENTEENLANDS);

// Sets "grade" on every object row of the array in place (non-objects are left alone). A win
// rate outside 0-1 is no statistic: the row gets "?" and does not move the mean. Throws when a
// present, non-null win rate is not a number, naming the row ("row 3 (\"Name\"): ...").
void assign_grades(Json& rows, std::string_view wr_key = "ever_drawn_win_rate");

std::string z_grade(double z);

// Whether a set released on `released` (ISO 8601; "Z" or no zone means UTC) is fewer than
// EMBARGO_DAYS whole days old at `now` (default: the current time). Absent, empty or unparsable
// dates are not embargoed; future dates are.
bool embargoed(std::optional<std::string_view> released,
               std::optional<std::chrono::system_clock::time_point> now = std::nullopt);

}  // namespace pellwyn::data
