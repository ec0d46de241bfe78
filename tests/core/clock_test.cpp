#include "core/clock.h"

#include <gtest/gtest.h>

namespace pellwyn {
namespace {

TEST(UtcText, WritesTheFractionAndZoneTheReaderExpects) {
  using namespace std::chrono;
  const auto time =
      sys_days(year(2026) / 1 / 2) + hours(3) + minutes(4) + seconds(5) + microseconds(678901);
  EXPECT_EQ(utc_text(time, 3, "Z"), "2026-01-02T03:04:05.678Z");
  EXPECT_EQ(utc_text(time, 6, "+00:00"), "2026-01-02T03:04:05.678901+00:00");
  EXPECT_EQ(utc_text(time, 0, "Z"), "2026-01-02T03:04:05Z");
  EXPECT_EQ(
      utc_text(sys_days(year(1999) / 12 / 31) + hours(23) + minutes(59) + seconds(59), 3, "Z"),
      "1999-12-31T23:59:59.000Z");
}

}  // namespace
}  // namespace pellwyn
