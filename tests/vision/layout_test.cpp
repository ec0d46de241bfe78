/*
 * Checks where draft cards are looked for on screen: slots held as fractions of the frame, their
 * conversion to pixels, the built-in two-row grid, and the per-resolution store that can replace
 * it. The first three tests are pure arithmetic. The CalibrationStore tests write a store, through
 * save_slots or as raw text, and read it back with load_slots, which tries the entry for the size,
 * then "default", then the built-in grid. Their only shared state is the calibration file under
 * the fixture's data directory.
 */
#include "vision/layout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "core/config.h"
#include "support/temp_data_dir.h"

namespace fs = std::filesystem;
using pellwyn::vision::Slot;
namespace vision = pellwyn::vision;

namespace {

TEST(Slot, PixelRectTruncatesTowardZero) {
  // 0.1635 * 1920 = 313.92 gives 313 and 0.078 * 1920 = 149.76 gives 149, so rounding to nearest
  // would fail here.
  EXPECT_EQ((Slot{0.1635, 0.26, 0.078, 0.2}.pixel_rect(1920, 1080)),
            (vision::PixelRect{313, 280, 149, 216}));
  // -0.0001 * 3 is just below zero and must become 0; flooring would give -1, a column outside the
  // image.
  EXPECT_EQ((Slot{-0.0001, 0.5, 0.5, 0.5}.pixel_rect(3, 3)), (vision::PixelRect{0, 1, 1, 1}));
}

TEST(DefaultSlots, TwoCentredRowsTopRowTakingTheOddCard) {
  EXPECT_TRUE(vision::default_slots(0).empty());

  auto one = vision::default_slots(1);
  ASSERT_EQ(one.size(), 1u);
  // Centred means x + w / 2 = 0.5: 0.461 + 0.078 / 2.
  EXPECT_NEAR(one[0].x, 0.461, 1e-12);
  EXPECT_DOUBLE_EQ(one[0].y, 0.26);

  auto two = vision::default_slots(2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NEAR(two[0].x, 0.461, 1e-12);
  EXPECT_NEAR(two[1].x, 0.461, 1e-12);
  EXPECT_DOUBLE_EQ(two[0].y, 0.26);
  EXPECT_DOUBLE_EQ(two[1].y, 0.52);

  auto full = vision::default_slots();
  ASSERT_EQ(full.size(), 15u);
  // Fifteen cards split into 8 and 7. With a step of 0.085 the top row spans 7 * 0.085 + 0.078 =
  // 0.673, leaving (1 - 0.673) / 2 = 0.1635 on the left; the bottom row spans 0.588 and starts at
  // 0.206.
  EXPECT_NEAR(full[0].x, 0.1635, 1e-12);
  EXPECT_NEAR(full[8].x, 0.206, 1e-12);
  EXPECT_NEAR(full[7].x - full[6].x, 0.085, 1e-12);
  EXPECT_DOUBLE_EQ(full[7].y, 0.26);
  EXPECT_DOUBLE_EQ(full[8].y, 0.52);
  for (const Slot& s : full) {
    EXPECT_DOUBLE_EQ(s.w, 0.078);
    EXPECT_DOUBLE_EQ(s.h, 0.225);
  }
}

TEST(SameLayout, DifferencesMustStayStrictlyBelowTolerance) {
  const std::vector<Slot> base = vision::default_slots(3);
  EXPECT_TRUE(vision::same_layout({}, {}));
  EXPECT_FALSE(vision::same_layout(base, vision::default_slots(4)));
  for (int field = 0; field < 4; ++field) {
    // The negative delta catches a comparison that forgets the absolute value, since -0.004 is
    // below any positive tolerance.
    for (double delta : {0.0039, 0.004, -0.004}) {
      auto moved = base;
      // Only the last slot is moved, one field at a time, so a comparison that stops early or
      // skips a field is caught.
      double* v[] = {&moved[2].x, &moved[2].y, &moved[2].w, &moved[2].h};
      *v[field] += delta;
      EXPECT_EQ(vision::same_layout(base, moved), std::abs(delta) < 0.004)
          << "field " << field << " delta " << delta;
    }
  }
}

// Points the data directory at a fresh temporary folder for one test.
class CalibrationStore : public ::testing::Test {
 protected:
  static void write_store(const std::string& text) {
    const fs::path p = pellwyn::config::calibration_path();
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // load_slots reads it.
    std::ofstream(p, std::ios::binary) << text;
  }
  // One row of n slots 0.1 apart; a different x0 lets a test tell which saved layout came back.
  static std::vector<Slot> grid(int n, double x0) {
    std::vector<Slot> out;
    for (int i = 0; i < n; ++i) out.push_back({x0 + 0.1 * i, 0.2, 0.09, 0.25});
    return out;
  }
  pellwyn::test::TempDataDir data_dir_;
};

TEST_F(CalibrationStore, MissingOrUnreadableStoreGivesTheDefaultGrid) {
  EXPECT_EQ(vision::load_slots("1920x1080", 7), vision::default_slots(7));
  // Three kinds of damage: text that doesn't parse, a top level that isn't an object, and "slots"
  // that isn't a list. None may escape as an exception.
  for (const char* text : {"{not json", "[1, 2]", "{\"1920x1080\": {\"slots\": 5}}"}) {
    write_store(text);
    EXPECT_EQ(vision::load_slots("1920x1080", 9), vision::default_slots(9)) << text;
  }
}

TEST_F(CalibrationStore, SavedLayoutIsReturnedWholeAndBecomesTheDefault) {
  const auto saved = grid(8, 0.05);
  vision::save_slots("2560x1440", saved);
  EXPECT_EQ(vision::load_slots("2560x1440", 15), saved);  // 8 stored beat n = 15
  EXPECT_EQ(vision::load_slots("1280x720", 3), saved);    // through "default"

  const auto json = pellwyn::config::load_json(pellwyn::config::calibration_path(), nullptr);
  ASSERT_TRUE(json.is_object());
  // The size comes before "default", and slot fields stay in x, y, w, h order, so the file must be
  // written with insertion order kept; sorted keys would put h first.
  EXPECT_EQ(json.begin().key(), "2560x1440");
  EXPECT_EQ(json["default"], json["2560x1440"]);
  const auto& first = json["2560x1440"]["slots"][0];
  std::vector<std::string> keys;
  for (auto it = first.begin(); it != first.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"x", "y", "w", "h"}));
}

TEST_F(CalibrationStore, KeysKeepTheirPlaceAndNewSizesGoLast) {
  vision::save_slots("1920x1080", grid(8, 0.0));
  vision::save_slots("2560x1440", grid(8, 0.01));
  // Saving a known size again replaces its value in place, while "default" takes the newest
  // layout: 800x600 below gets these 9 slots.
  vision::save_slots("1920x1080", grid(9, 0.02));
  const auto json = pellwyn::config::load_json(pellwyn::config::calibration_path(), nullptr);
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"1920x1080", "default", "2560x1440"}));
  EXPECT_EQ(vision::load_slots("1920x1080"), grid(9, 0.02));
  EXPECT_EQ(vision::load_slots("800x600"), grid(9, 0.02));
}

TEST_F(CalibrationStore, ShortStoredLayoutsFallBackToTheDefaultGrid) {
  // Seven slots are too few, though eight are accepted above. The save also fills "default" with
  // the same seven, so that step is rejected too.
  vision::save_slots("1920x1080", grid(7, 0.0));
  EXPECT_EQ(vision::load_slots("1920x1080", 15), vision::default_slots(15));

  // An empty entry for this size defers to "default".
  write_store(R"({"1920x1080": {}, "default": {"slots": [)"
              R"({"x":0,"y":0,"w":0.1,"h":0.1},{"x":0.1,"y":0,"w":0.1,"h":0.1},)"
              R"({"x":0.2,"y":0,"w":0.1,"h":0.1},{"x":0.3,"y":0,"w":0.1,"h":0.1},)"
              R"({"x":0.4,"y":0,"w":0.1,"h":0.1},{"x":0.5,"y":0,"w":0.1,"h":0.1},)"
              R"({"x":0.6,"y":0,"w":0.1,"h":0.1},{"x":0.7,"y":0,"w":0.1,"h":0.1}]}})");
  // The requested count of 3 doesn't trim a stored layout; all eight slots come back.
  const auto slots = vision::load_slots("1920x1080", 3);
  ASSERT_EQ(slots.size(), 8u);
  EXPECT_DOUBLE_EQ(slots[7].x, 0.7);
}

}  // namespace
