// Where the stamps go before the screen is read: the layout calibrations.json keeps for the
// window size, read again only when the file changes.
#include "app/stored_layout.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "core/config.h"
#include "support/temp_data_dir.h"

namespace pellwyn::app {
namespace {

std::vector<vision::Slot> row_of_eight(double y) {
  std::vector<vision::Slot> slots;
  for (int i = 0; i < 8; ++i) slots.push_back({0.05 + 0.11 * i, y, 0.1, 0.3});
  return slots;
}

TEST(StoredLayout, IsReadAgainOnlyWhenTheFileChanges) {
  test::TempDataDir data;
  config::ensure_dirs();
  const auto path = config::calibration_path();
  vision::save_slots("1600x900", row_of_eight(0.1));
  StoredLayout layout;
  EXPECT_EQ(layout.for_window("1600x900", 15), row_of_eight(0.1));

  // Rewritten behind its back with the old time stamp: the redraws do not look at the file.
  const auto written = std::filesystem::last_write_time(path);
  vision::save_slots("1600x900", row_of_eight(0.2));
  std::filesystem::last_write_time(path, written);
  EXPECT_EQ(layout.for_window("1600x900", 15), row_of_eight(0.1));

  std::filesystem::last_write_time(path, written + std::chrono::seconds(1));
  EXPECT_EQ(layout.for_window("1600x900", 15), row_of_eight(0.2)) << "a changed file is read";
  EXPECT_EQ(layout.for_window("1280x720", 15), row_of_eight(0.2)) << "the default entry";
  std::filesystem::remove(path);
  EXPECT_EQ(layout.for_window("1600x900", 15), vision::default_slots(15)) << "no file";
}

}  // namespace
}  // namespace pellwyn::app
