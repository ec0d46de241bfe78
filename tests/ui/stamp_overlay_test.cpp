/*
 * Checks the badges and rings drawn over a pack of cards, from slot rectangles down to pixels. The
 * geometry functions are tested as plain arithmetic; the overlay is then taken through its states,
 * where set_pack() replaces the advice, slots and picks together and clear_pack() drops the
 * advice. A fake backend records what is asked of the window system, and painting is checked by
 * rendering the widget into images. Screenshot mode is shared by the whole process, so a test that
 * turns it on must turn it off again before it ends.
 */
#include "ui/stamp_overlay.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "support/fake_backend.h"
#include "support/log_capture.h"
#include "ui_test_app.h"

namespace pellwyn::ui {
namespace {

// The slot is an index into the slots handed to set_pack(), and nullopt stands for a card with no
// known place. Leaving gih out gives a card without a win rate.
PackAdvice row(std::string name, std::string grade, std::optional<int> slot,
               std::optional<double> gih = std::nullopt) {
  PackAdvice advice;
  advice.card.name = std::move(name);
  advice.card.grade = std::move(grade);
  advice.card.gih_wr = gih;
  advice.slot = slot;
  return advice;
}

// ---------------------------------------------------------------------------------------------
// Geometry

TEST(StampGeometry, TypicalSlotWithoutWinRate) {
  const vision::PixelRect slot{300, 100, 149, 243};
  const BadgeGeometry badge = badge_geometry(slot, false);
  // Sizes are whole pixels with the fraction dropped: two fifths of the 149 px width is 59.6, and
  // the badge is 59 wide.
  EXPECT_EQ(badge.badge, QRect(305, 127, 59, 26));
  EXPECT_EQ(badge.grade_area, badge.badge);
  EXPECT_TRUE(badge.winrate_band.isNull());
  EXPECT_EQ(badge.grade_pt, 10);

  const RingGeometry ring = ring_geometry(slot);
  // Two pixels in from the slot on each side, so 149 x 243 becomes 145 x 239.
  EXPECT_EQ(ring.frame, QRect(302, 102, 145, 239));
  // Centred across the slot: 300 + (149 - 53) / 2 = 348. The radius below is half the height of
  // 20, which makes the ends round.
  EXPECT_EQ(ring.tag, QRect(348, 316, 53, 20));
  EXPECT_EQ(ring.tag_radius, 10);
  EXPECT_EQ(ring.word_pt, 10);
}

// The two parts must fill the badge with no gap or overlap: the grade covers rows 46 to 75, the
// win rate rows 76 to 89, and 30 + 14 makes the 44.
TEST(StampGeometry, WinRateLineTakesTheBottomFourteenPixels) {
  const BadgeGeometry badge = badge_geometry({0, 0, 200, 400}, true);
  EXPECT_EQ(badge.badge, QRect(8, 46, 80, 44));
  EXPECT_EQ(badge.grade_area, QRect(8, 46, 80, 30));
  EXPECT_EQ(badge.winrate_band, QRect(8, 76, 80, 14));
  EXPECT_EQ(badge.grade_pt, 12);
  EXPECT_EQ(badge.winrate_pt, 12);
}

TEST(StampGeometry, SmallSlotsGetTheMinimums) {
  const vision::PixelRect slot{10, 20, 100, 140};
  const BadgeGeometry badge = badge_geometry(slot, false);
  EXPECT_EQ(badge.badge, QRect(14, 36, 40, 20));
  EXPECT_EQ(badge.grade_pt, 8);
  EXPECT_EQ(badge_geometry(slot, true).winrate_pt, 6);
  const RingGeometry ring = ring_geometry(slot);
  EXPECT_EQ(ring.tag.size(), QSize(44, 16));
  // A tag at its minimum width is still centred: 10 + (100 - 44) / 2 = 38.
  EXPECT_EQ(ring.tag.topLeft(), QPoint(38, 138));
  EXPECT_EQ(ring.word_pt, 8);
}

TEST(StampGeometry, TagWiderThanSlotCentresWithFloorDivision) {
  // (41 - 44) div 2 is -2, not -1: the pill overhangs evenly to the left.
  EXPECT_EQ(ring_geometry({100, 0, 41, 60}).tag.left(), 98);
}

// ---------------------------------------------------------------------------------------------
// State

std::vector<PackAdvice> three_cards() {
  return {row("Alpha", "A", 0, 0.61), row("Beta", "B+", 1, 0.58), row("Gamma", "C", 2)};
}

// The first rows of the advice become the best names, with the take held between 1 and the number
// of rows: 0 gives Alpha alone, 9 gives the three there are. A next name is kept only if it is
// neither empty nor already among the best.
TEST(StampOverlayState, PicksTakeAndNextNames) {
  struct Case {
    const char* label;
    int take;
    std::optional<std::string> next;
    std::set<std::string> best;
    std::optional<std::string> expected_next;
  } cases[] = {
      {"one pick", 1, "Beta", {"Alpha"}, "Beta"},
      {"two picks", 2, "Gamma", {"Alpha", "Beta"}, "Gamma"},
      {"take zero counts as one", 0, std::nullopt, {"Alpha"}, std::nullopt},
      {"next equal to a best name", 2, "Beta", {"Alpha", "Beta"}, std::nullopt},
      {"empty next name", 1, "", {"Alpha"}, std::nullopt},
      {"take beyond the pack", 9, std::nullopt, {"Alpha", "Beta", "Gamma"}, std::nullopt},
  };
  // One overlay serves the whole table, so a value left from the case before would show: "take
  // zero" passes no next name right after a case that set Gamma.
  StampOverlay overlay;
  for (const auto& c : cases) {
    overlay.set_pack(three_cards(), vision::default_slots(3), true, false, c.take, c.next);
    EXPECT_EQ(overlay.best_names(), c.best) << c.label;
    EXPECT_EQ(overlay.next_name(), c.expected_next) << c.label;
    EXPECT_TRUE(overlay.show_winrate()) << c.label;
  }
}

TEST(StampOverlayState, PendingDrawsNoRingsAndPulsesThroughThreeFrames) {
  StampOverlay overlay;
  overlay.set_pack(three_cards(), vision::default_slots(3), true, true, 1, "Beta");
  EXPECT_TRUE(overlay.best_names().empty());
  EXPECT_FALSE(overlay.next_name());
  EXPECT_FALSE(overlay.show_winrate());
  EXPECT_TRUE(overlay.pulsing());
  // qWaitFor() processes events while it waits, which lets the pulse advance. Seeing 1, 2, 0 and
  // then 1 again shows that the count wraps after three frames.
  for (int expected : {1, 2, 0}) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay.tick() == expected; }, 5000))
        << "frame " << expected;
  }
  EXPECT_TRUE(QTest::qWaitFor([&] { return overlay.tick() == 1; }, 5000));

  // Pending ends here, so the missing win rate below is due to show_gih alone. Unlike
  // clear_pack(), this call also puts the frame back to 0.
  overlay.set_pack(three_cards(), vision::default_slots(3), false, false);
  EXPECT_FALSE(overlay.pulsing());
  EXPECT_EQ(overlay.tick(), 0);
  EXPECT_FALSE(overlay.show_winrate()) << "show_gih false hides the line";
}

// Being pending is not enough: without rows there is no badge to animate, even though three slots
// are known.
TEST(StampOverlayState, PendingWithoutAdviceDoesNotPulse) {
  StampOverlay overlay;
  overlay.set_pack({}, vision::default_slots(3), true, true);
  EXPECT_FALSE(overlay.pulsing());
}

TEST(StampOverlayState, ClearingStopsThePulseButKeepsTheFrame) {
  StampOverlay overlay;
  overlay.set_pack(three_cards(), vision::default_slots(3), true, true);
  // The frame has to leave 0 first, or a kept frame and a reset one would look the same below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.tick() == 1; }, 5000));
  overlay.clear_pack();
  EXPECT_TRUE(overlay.advice().empty());
  EXPECT_FALSE(overlay.pending());
  EXPECT_FALSE(overlay.pulsing());
  EXPECT_EQ(overlay.tick(), 1);
}

// ---------------------------------------------------------------------------------------------
// Window and switches

TEST(StampOverlayWindow, IsATransparentClickThroughToolWindow) {
  StampOverlay overlay;
  EXPECT_EQ(overlay.objectName(), "StampOverlay");
  EXPECT_TRUE(overlay.isWindow());
  const Qt::WindowFlags flags = overlay.windowFlags();
  for (Qt::WindowType flag :
       {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowTransparentForInput}) {
    EXPECT_TRUE(flags.testFlag(flag)) << flag;
  }
  // Qt::Tool is made of several bits that other window types share, so the type is compared as a
  // whole and not tested like the flags above.
  EXPECT_EQ(overlay.windowType(), Qt::Tool);
  for (Qt::WidgetAttribute attribute : {Qt::WA_TranslucentBackground, Qt::WA_ShowWithoutActivating,
                                        Qt::WA_TransparentForMouseEvents}) {
    EXPECT_TRUE(overlay.testAttribute(attribute)) << attribute;
  }
}

TEST(StampOverlayWindow, EveryShowMakesItClickThroughAndHiddenFromCaptures) {
  // Declared before the overlay so that it is destroyed after it: the overlay calls into it
  // whenever it is shown.
  testing::FakeBackend fake;
  StampOverlay overlay(fake);
  overlay.show();
  // Showing a widget that is already visible sends no new show event, so it must be hidden in
  // between for the second show to count.
  overlay.hide();
  overlay.show();
  EXPECT_EQ(fake.clickthroughs, 2);
  EXPECT_EQ(fake.hides, 2);

  // Shown again while screenshots are allowed: it stays capturable.
  overlay.hide();
  // Only the hiding from captures is skipped in this mode. Click-through is applied as usual, so
  // its count goes from 2 to 3 while the other stays at 2.
  set_screenshot_mode(true);
  overlay.show();
  set_screenshot_mode(false);
  EXPECT_EQ(fake.clickthroughs, 3);
  EXPECT_EQ(fake.hides, 2);
}

TEST(OverlaySwitches, ScreenshotModeLeavesWindowsCapturable) {
  testing::FakeBackend fake;
  QWidget window;
  EXPECT_TRUE(hide_from_capture(&window, fake));
  set_screenshot_mode(true);
  EXPECT_TRUE(screenshot_mode());
  EXPECT_FALSE(hide_from_capture(&window, fake));
  EXPECT_EQ(fake.hides, 1) << "the backend is not asked while the mode lasts";
  // A request to make the window capturable still reaches the backend in screenshot mode; only the
  // request to hide it is held back.
  EXPECT_TRUE(show_in_capture(&window, fake));
  set_screenshot_mode(false);
  EXPECT_TRUE(hide_from_capture(&window, fake));
  EXPECT_EQ(fake.hides, 2);
  EXPECT_EQ(fake.shows, 1);

  fake.capture_exclusion = false;  // a system that cannot exclude windows
  {
    // The limit below is "at most one" and not "exactly one" because an earlier test in the same
    // process may already have used up the message.
    LogCapture log;
    EXPECT_FALSE(hide_from_capture(&window, fake));
    EXPECT_FALSE(hide_from_capture(&window)) << "generic backend";
    // Said at most once per run, however often windows are shown.
    EXPECT_LE(log.lines().filter(QStringLiteral("screen captures")).size(), 1);
  }

  // The two functions are recorded apart: these set_click_through() calls leave the clickthroughs
  // count at 0, and make_clickthrough() then brings it to 1.
  set_click_through(&window, true, fake);
  EXPECT_EQ(fake.click_through, true);
  set_click_through(&window, false, fake);
  EXPECT_EQ(fake.click_through, false);
  make_clickthrough(&window, fake);
  EXPECT_EQ(fake.clickthroughs, 1);
}

// ---------------------------------------------------------------------------------------------
// Painting. The PNGs are for eyes; the assertions are about what must (not) be drawn at all.

// The game's pack as the overlay would lie over it: dark table, grey cards with an art box.
QImage pack_backdrop(QSize size, const std::vector<vision::Slot>& pack, qreal dpr) {
  // The image has size * dpr real pixels, but with the ratio set before painting starts the
  // painter works in logical ones. At a ratio of 2, a 1280 x 720 overlay gives 2560 x 1440 pixels
  // from the same drawing coordinates.
  QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(QColor(24, 28, 36));
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  for (const vision::Slot& s : pack) {
    const auto r = s.pixel_rect(size.width(), size.height());
    p.setPen(QPen(QColor(12, 12, 12), 2));
    p.setBrush(QColor(150, 140, 120));
    p.drawRoundedRect(QRect(r.x, r.y, r.w, r.h), 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 90, 110));
    // Multiplying before dividing matters in whole numbers: for a width of 149, 149 * 8 / 10 is
    // 119, while 149 * (8 / 10) would be 0.
    p.drawRect(QRect(r.x + r.w / 10, r.y + r.h / 6, r.w * 8 / 10, r.h * 4 / 10));
  }
  return image;
}

QImage render_over_pack(StampOverlay& overlay, const std::vector<vision::Slot>& pack, qreal dpr) {
  QImage image = pack_backdrop(overlay.size(), pack, dpr);
  QPainter p(&image);
  // DrawChildren without DrawWindowBackground, so that the widget's own background is not painted
  // over the backdrop.
  overlay.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

void save(const QImage& image, const QString& name, qreal dpr) {
  QDir().mkpath(PELLWYN_ARTIFACTS);
  const QString path =
      QStringLiteral(PELLWYN_ARTIFACTS "/stamp_overlay_%1@%2x.png").arg(name).arg(dpr);
  EXPECT_TRUE(image.save(path)) << path.toStdString();
}

// Twelve letter grades, then an unknown mark, an empty grade and one outside the scale, so the
// fallback look is drawn too. Rows 3, 7 and 11 have no win rate; the others fall from 0.62 to
// 0.466.
std::vector<PackAdvice> graded_pack() {
  const char* grades[] = {"A+", "A",  "A-", "B+", "B", "B-", "C+", "C",
                          "C-", "D+", "D",  "F",  "?", "",   "Z9"};
  std::vector<PackAdvice> advice;
  for (int i = 0; i < 15; ++i) {
    std::optional<double> gih;
    if (i % 4 != 3) gih = 0.62 - i * 0.011;
    advice.push_back(row("Card " + std::to_string(i), grades[i], i, gih));
  }
  return advice;
}

class StampRendering : public ::testing::TestWithParam<qreal> {};

TEST_P(StampRendering, GradesRingsAndPendingOverAFullPack) {
  const qreal dpr = GetParam();
  const auto pack = vision::default_slots(15);
  StampOverlay overlay;
  overlay.resize(1280, 720);

  overlay.set_pack(graded_pack(), pack, true, false, 1, "Card 2");
  save(render_over_pack(overlay, pack, dpr), "graded", dpr);

  overlay.set_pack(graded_pack(), pack, false, false, 2, "Card 4");
  save(render_over_pack(overlay, pack, dpr), "take_two", dpr);

  overlay.set_pack(graded_pack(), pack, true, true, 1, "Card 2");
  save(render_over_pack(overlay, pack, dpr), "pending", dpr);
}

TEST_P(StampRendering, SmallSlotsUseTheMinimumSizes) {
  const qreal dpr = GetParam();
  // 100 x 140 px slots in an 800 x 448 window (fractions exact in binary).
  std::vector<vision::Slot> pack;
  // In 800 x 448 the first slot is 0.03125 * 800 = 25, 0.25 * 448 = 112, and 100 x 140 in size.
  // The pitch is 125 px, so the sixth slot runs from 650 to 750 and stays inside the window.
  for (int i = 0; i < 6; ++i) pack.push_back({0.03125 + i * 0.15625, 0.25, 0.125, 0.3125});
  StampOverlay overlay;
  overlay.resize(800, 448);
  std::vector<PackAdvice> advice;
  for (int i = 0; i < 6; ++i) advice.push_back(row("Small " + std::to_string(i), "B", i, 0.555));
  overlay.set_pack(advice, pack, true, false, 1, "Small 1");
  EXPECT_EQ(pack[0].pixel_rect(800, 448), (vision::PixelRect{25, 112, 100, 140}));
  save(render_over_pack(overlay, pack, dpr), "small_slots", dpr);
}

// Test names may hold only letters, digits and underscores, so a ratio such as 1.0 cannot be used
// as it is.
INSTANTIATE_TEST_SUITE_P(DevicePixelRatios, StampRendering, ::testing::Values(1.0, 2.0),
                         [](const auto& info) { return info.param == 1.0 ? "x1" : "x2"; });

bool fully_transparent(const QImage& image) {
  // In this format each pixel is one 32-bit QRgb, which is what makes the cast of the scan line
  // below valid.
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) {
      if (qAlpha(line[x]) != 0) return false;
    }
  }
  return true;
}

QImage render_alone(StampOverlay& overlay) {
  QImage image(overlay.size(), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels; without this fill, leftover bytes could pass for
  // something drawn.
  image.fill(Qt::transparent);
  QPainter p(&image);
  overlay.render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

TEST(StampPainting, RowsWithoutAUsableSlotGetNoStamp) {
  StampOverlay overlay;
  overlay.resize(640, 360);
  const auto pack = vision::default_slots(3);
  // Three slots make 0 to 2 the usable indexes, so 3 is the first one past the end. The best card
  // and the next card are among these rows, so their rings must be left out as well.
  overlay.set_pack({row("No slot", "A", std::nullopt), row("Negative", "B", -1),
                    row("Past the end", "C", 3), row("Far", "D", 1 << 30)},
                   pack, true, false, 1, "Far");
  EXPECT_TRUE(fully_transparent(render_alone(overlay)));

  // The same rows beside one good row: only that one is drawn, and it is drawn.
  auto advice = overlay.advice();
  advice.push_back(row("Good", "Z9", 1, 0.5));
  overlay.set_pack(advice, pack);
  const QImage drawn = render_alone(overlay);
  EXPECT_FALSE(fully_transparent(drawn));
  const auto good = pack[1].pixel_rect(640, 360);
  // Covers columns 0 to good.x - 2, which leaves the column right beside the slot out of the
  // check.
  const QImage outside = drawn.copy(0, 0, good.x - 1, 360);
  EXPECT_TRUE(fully_transparent(outside)) << "nothing drawn left of the good slot";
}

// On a desktop that does not blend translucent windows the overlay is cut to what it draws: the
// game shows wherever no stamp is, and with no stamps nothing of the window shows at all.
TEST(StampOverlayWindow, WithoutBlendingItIsCutToTheStampsItDraws) {
  testing::FakeBackend fake;
  fake.blends = false;
  StampOverlay overlay(fake);
  overlay.resize(640, 360);
  overlay.show();
  // Guards the calls to back() that follow. In each entry an empty region means that nothing of
  // the window shows, and no region means that it is not cut at all.
  ASSERT_FALSE(fake.shapes.empty());
  EXPECT_TRUE(fake.shapes.back() && fake.shapes.back()->isEmpty()) << "no stamps: nothing shows";

  overlay.set_pack(three_cards(), vision::default_slots(3), true, false, 1, "Beta");
  ASSERT_TRUE(fake.shapes.back());
  const QRegion shape = *fake.shapes.back();
  const QImage drawn = render_alone(overlay).convertToFormat(QImage::Format_ARGB32);
  // Pixels with an alpha between 1 and 254, such as smoothed edges, may fall on either side of the
  // cut. Only clear and fully opaque pixels are held to it.
  int inside = 0;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) {
      const int alpha = qAlpha(drawn.pixel(x, y));
      if (alpha == 0) {
        ASSERT_FALSE(shape.contains(QPoint(x, y))) << x << "," << y << " is not drawn";
      } else if (alpha == 255) {
        ASSERT_TRUE(shape.contains(QPoint(x, y))) << x << "," << y << " is drawn";
      }
      inside += shape.contains(QPoint(x, y));
    }
  // Without this, an overlay that drew nothing and had an empty shape would pass the loop.
  EXPECT_GT(inside, 0);

  overlay.clear_pack();
  EXPECT_TRUE(fake.shapes.back() && fake.shapes.back()->isEmpty());

  // Compositing switched on: the whole window again, and nothing more to cut while it lasts.
  overlay.set_desktop_blends(true);
  EXPECT_FALSE(fake.shapes.back());
  const std::size_t set = fake.shapes.size();
  overlay.set_pack(three_cards(), vision::default_slots(3));
  EXPECT_EQ(fake.shapes.size(), set);

  // And off again: a window shown anew is cut again, before it is mapped.
  overlay.set_desktop_blends(false);
  overlay.hide();
  // Counted after hide(), so the further entry must come from show() itself. The pack set above is
  // still in place, which is why the new shape is not empty.
  const std::size_t before_show = fake.shapes.size();
  overlay.show();
  ASSERT_GT(fake.shapes.size(), before_show);
  EXPECT_TRUE(fake.shapes.back() && !fake.shapes.back()->isEmpty());
}

TEST(StampPainting, NothingWithoutSlotsOrAfterClearing) {
  StampOverlay overlay;
  overlay.resize(640, 360);
  overlay.set_pack(three_cards(), {});
  EXPECT_TRUE(fully_transparent(render_alone(overlay)));
  // The drawn picture between the two blank ones shows that the same overlay and size do produce
  // stamps once there are slots.
  overlay.set_pack(three_cards(), vision::default_slots(3));
  EXPECT_FALSE(fully_transparent(render_alone(overlay)));
  overlay.clear_pack();
  EXPECT_TRUE(fully_transparent(render_alone(overlay)));
}

}  // namespace
}  // namespace pellwyn::ui
