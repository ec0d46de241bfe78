#include "vision/autocal.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "support/frame_gen.h"
#include "vision/autocal_detail.h"

namespace vision = pellwyn::vision;
namespace ac = pellwyn::vision::autocal;
namespace gen = pellwyn::testgen;
using gen::Layout;
using gen::Scene;

namespace {

// ---- stages -------------------------------------------------------------------------------

TEST(AutocalPeaks, OnePositionPerClusterAndNoneBelowTheFloor) {
  // A plateau three wide, a lone edge equal to the floor, and a weaker one below it.
  const ac::Signal sig{0, 9, 9, 9, 0, 0, 0, 5, 0, 0, 4, 0};
  const auto p = ac::peaks(sig, 5, 3);
  ASSERT_EQ(p.size(), 2u);
  EXPECT_GE(p[0], 1);
  EXPECT_LE(p[0], 3);
  EXPECT_EQ(p[1], 7);
  // Spacing is never below min_gap, whatever the order of equal values.
  const auto dense = ac::peaks(ac::Signal(20, 1.0), 1, 3);
  for (size_t i = 1; i < dense.size(); ++i) EXPECT_GE(dense[i] - dense[i - 1], 3);
}

TEST(AutocalNear, EarlierWinsTiesAndSlackIsInclusive) {
  EXPECT_EQ(ac::near({10, 20}, 15, 5), 10);
  EXPECT_EQ(ac::near({10}, 16, 5), std::nullopt);
  EXPECT_EQ(ac::near({10}, 15, 5), 10);
  EXPECT_EQ(ac::near({10, 19, 40}, 22, 5), 19);
  EXPECT_EQ(ac::near({}, 3, 5), std::nullopt);
}

TEST(AutocalCandidateWidths, MostCommonGapInTwoPixelBucketsAsOddWidths) {
  EXPECT_EQ(ac::candidate_widths({0, 100, 200, 300}, 43, 172), std::vector<int>{101});
  // Gaps of exactly lo (43) and hi (172) vote; equal counts keep the order of their first vote.
  EXPECT_EQ(ac::candidate_widths({0, 43, 143, 215, 315}, 43, 172),
            (std::vector<int>{101, 173, 43, 143, 73}));
  EXPECT_TRUE(ac::candidate_widths({0, 10, 500}, 43, 172).empty());
}

TEST(AutocalSignals, RunsAndSmoothing) {
  EXPECT_EQ(ac::runs({0, 5, 5, 0, 5, 5, 5}, 5, 2), (ac::Bands{{1, 3}, {4, 7}}));
  EXPECT_EQ(ac::runs({5, 0, 5, 5}, 5, 2), (ac::Bands{{2, 4}}));
  EXPECT_EQ(ac::smooth({1, 2, 3}, 1), (ac::Signal{1, 2, 3}));
  EXPECT_EQ(ac::smooth({0, 0, 3, 0, 0}, 3), (ac::Signal{0, 1, 1, 1, 0}));
  EXPECT_EQ(ac::smooth({3, 0, 0, 3}, 3), (ac::Signal{1, 1, 1, 1}));
  // Even windows reach one further back: output n averages n - 1 and n.
  EXPECT_EQ(ac::smooth({2, 4, 6}, 2), (ac::Signal{1, 3, 5}));
}

TEST(AutocalMergeSplitRows, ClosesOnlySmallGapsWithinOneCardHeight) {
  EXPECT_EQ(ac::merge_split_rows({{0, 40}, {44, 90}}, 100), (ac::Bands{{0, 90}}));
  EXPECT_EQ(ac::merge_split_rows({{0, 40}, {51, 90}}, 100), (ac::Bands{{0, 40}, {51, 90}}));
  EXPECT_EQ(ac::merge_split_rows({{0, 70}, {75, 140}}, 100), (ac::Bands{{0, 70}, {75, 140}}));
  EXPECT_EQ(ac::merge_split_rows({{5, 9}}, 100), (ac::Bands{{5, 9}}));
}

TEST(AutocalLattice, ExtendsBothWaysWhileACardFits) {
  EXPECT_EQ(ac::lattice(130, 100, 90, 400), (ac::Positions{30, 130, 230}));
  EXPECT_EQ(ac::lattice(0, 50, 60, 50), ac::Positions{});
}

TEST(AutocalColumnChains, LoneEdgesWithoutAPartnerGiveNoChains) {
  const ac::Signal colsig(959, 1.0);
  EXPECT_TRUE(ac::column_chains({100, 300, 500, 700}, colsig, 75, 960).empty());
  // Four cards 75 wide at a pitch of 85: left borders at 100 + 85k, right ones 75 further.
  ac::Positions peaks;
  for (int k = 0; k < 4; ++k) peaks.insert(peaks.end(), {100 + 85 * k, 175 + 85 * k});
  std::sort(peaks.begin(), peaks.end());
  const auto chains = ac::column_chains(peaks, colsig, 75, 960);
  ASSERT_FALSE(chains.empty());
  EXPECT_EQ(chains[0], (ac::Positions{100, 185, 270, 355}));
}

// A run of weak edges longer than the pack (background art) outranks the pack's two strong
// columns by length alone; capped at the pack's size, edge strength decides.
TEST(AutocalColumnChains, ChainsLongerThanThePackRankByStrength) {
  ac::Signal colsig(959, 1.0);
  ac::Positions peaks;
  for (int k = 0; k < 5; ++k) peaks.insert(peaks.end(), {400 + 95 * k, 475 + 95 * k});
  for (int p : {100, 175, 200, 275}) {
    peaks.push_back(p);
    colsig[p] = 9.0;
  }
  std::sort(peaks.begin(), peaks.end());
  EXPECT_EQ(ac::column_chains(peaks, colsig, 75, 960)[0].size(), 5u);
  EXPECT_EQ(ac::column_chains(peaks, colsig, 75, 960, 2)[0], (ac::Positions{100, 200}));
}

using Grid = std::vector<std::vector<double>>;

TEST(AutocalFitBlock, ThresholdsAndMargin) {
  // Three live cells on one row, one empty cell to their right.
  EXPECT_EQ(ac::fit_block({{0.79, 0.95, 0.95, 0.1}}, 3), std::nullopt);
  EXPECT_EQ(ac::fit_block({{0.9, 0.9, 0.9, 0.73}}, 3), std::nullopt);
  const auto ok = ac::fit_block({{0.9, 0.9, 0.9, 0.7}}, 3);
  ASSERT_TRUE(ok);
  EXPECT_NEAR(ok->margin, 0.2, 1e-12);
  EXPECT_EQ(ok->first_col, 0);
  EXPECT_EQ(ok->per_row, 3);
}

// The lenient rule leaves the empty cells to the full frame's border bands, and lets a card
// with one faint side through; a cell with only two sides is still no card.
TEST(AutocalFitBlock, LenientRuleDropsTheContrastTestButKeepsAFloor) {
  const auto lenient = ac::fit_block({{0.9, 0.9, 0.72, 0.85}}, 3, ac::LENIENT_FIT);
  ASSERT_TRUE(lenient);
  EXPECT_NEAR(lenient->margin, 0.72 - 0.85, 1e-12);
  EXPECT_FALSE(ac::fit_block({{0.9, 0.9, 0.72, 0.85}}, 3));
  EXPECT_FALSE(ac::fit_block({{0.9, 0.9, 0.55, 0.1}}, 3, ac::LENIENT_FIT));
}

TEST(AutocalFitBlock, ShowingMoreCardsThanExpectedIsRefused) {
  // Two full rows of four: asking for five leaves cards among the dead cells.
  const Grid full{{0.95, 0.95, 0.95, 0.95}, {0.95, 0.95, 0.95, 0.95}, {0.1, 0.1, 0.1, 0.1}};
  EXPECT_FALSE(ac::fit_block(full, 5));
  const auto eight = ac::fit_block(full, 8);
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->per_row, 4);
  // A short last row: the cells after the last card are dead and must be empty.
  const Grid short_row{{0.9, 0.9, 0.9, 0.1}, {0.9, 0.1, 0.1, 0.1}, {0.1, 0.1, 0.1, 0.1}};
  const auto four = ac::fit_block(short_row, 4);
  ASSERT_TRUE(four);
  EXPECT_EQ(four->per_row, 3);
  EXPECT_EQ(four->first_col, 0);
}

// The border scorer's tables against counting the widened edge maps directly: a flat screen
// with a few boxes (most gradients zero) and a noisy one (the 75th percentile far up).
TEST(AutocalBorders, EdgeFractionsMatchCountingTheWidenedMapsDirectly) {
  constexpr int W = ac::WORK_WIDTH, H = 90;
  std::vector<std::pair<const char*, std::vector<uint8_t>>> bands;
  std::vector<uint8_t> flat(static_cast<size_t>(W) * H, 40);
  for (int y = 10; y < 70; ++y)
    for (int x = 0; x < W; ++x)
      if (x % 137 > 30 && x % 137 < 110 && (y < 14 || y > 64 || x % 137 < 35 || x % 137 > 105))
        flat[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>(90 + x % 7);
  bands.emplace_back("boxes", flat);
  std::vector<uint8_t> noise(flat.size());
  uint32_t state = 12345;
  for (uint8_t& v : noise) v = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  bands.emplace_back("noise", noise);

  for (const auto& [name, px] : bands) {
    SCOPED_TRACE(name);
    auto value = [&](int x, int y) { return static_cast<int>(px[static_cast<size_t>(y) * W + x]); };
    std::vector<double> gx, gy;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x + 1 < W; ++x) gx.push_back(std::abs(value(x, y) - value(x + 1, y)));
    for (int y = 0; y + 1 < H; ++y)
      for (int x = 0; x < W; ++x) gy.push_back(std::abs(value(x, y) - value(x, y + 1)));
    const double tx = ac::percentile(gx, 75), ty = ac::percentile(gy, 75);
    auto edge_x = [&](int x, int y) {  // widened across x
      for (int d = -1; d <= 1; ++d)
        if (x + d >= 0 && x + d < W - 1 && gx[static_cast<size_t>(y) * (W - 1) + x + d] > tx)
          return 1;
      return 0;
    };
    auto edge_y = [&](int x, int y) {  // widened across y
      for (int d = -1; d <= 1; ++d)
        if (y + d >= 0 && y + d < H - 1 && gy[static_cast<size_t>(y + d) * W + x] > ty) return 1;
      return 0;
    };
    const ac::Borders b(px.data(), H);
    for (const auto& [pos, a0, a1, slack] : std::vector<std::array<int, 4>>{
             {40, 10, 70, 2}, {0, 0, H, 3}, {171, 5, 80, 4}, {958, 30, 31, 2}, {500, 0, 60, 0}}) {
      int best = 0;
      for (int x = std::max(0, pos - slack); x <= std::min(W - 2, pos + slack); ++x) {
        int count = 0;
        for (int y = a0; y < a1; ++y) count += edge_x(x, y);
        best = std::max(best, count);
      }
      EXPECT_EQ(b.vertical(pos, a0, a1, slack), static_cast<double>(best) / (a1 - a0)) << pos;
      const int row = std::min(pos, H - 2), x0 = a0 * 10, x1 = a1 * 10;
      best = 0;
      for (int y = std::max(0, row - slack); y <= std::min(H - 2, row + slack); ++y) {
        int count = 0;
        for (int x = x0; x < x1; ++x) count += edge_y(x, y);
        best = std::max(best, count);
      }
      EXPECT_EQ(b.horizontal(row, x0, x1, slack), static_cast<double>(best) / (x1 - x0)) << row;
    }
  }
}

TEST(AutocalSnap, OneShiftThenOutwardToTheShoulder) {
  EXPECT_EQ(ac::snap({1, 2, 3}, {0}, 3, 1), 3);
  // Equal best totals: the smaller shift wins before walking.
  EXPECT_EQ(ac::snap({0, 5, 0, 5, 0}, {0}, 0, 4), 1);
  // Peak at 5 with a shoulder at 4 (>= 45 %) and 3 below it: walks left to 4.
  const ac::Signal prof{0, 0, 0, 1, 5, 10, 4, 0, 0, 0};
  EXPECT_EQ(ac::snap(prof, {3}, -3, 3, 0), 2);
  EXPECT_EQ(ac::snap(prof, {3}, -3, 3, -1), 1);
  EXPECT_EQ(ac::snap(prof, {3}, -3, 3, +1), 2);
  // Two starts share one shift.
  EXPECT_EQ(ac::snap(prof, {3, 5}, -2, 2, 0), 0);
}

// Across one edge of a card on a grey background: outside 120, the border band 16 from
// position 20 on (4 pixels), then the card's frame at 200 (its inner line). The border is where
// the band meets the outside, not the inner line, found between pixels when the edge pixel is
// a mix; with a shadow (60) beyond a right edge the border is still the band's own side.
TEST(AutocalLocateBorder, OuterSideOfTheDarkBandToAFractionOfAPixel) {
  std::vector<double> left(40, 120.0);
  for (int i = 20; i < 24; ++i) left[i] = 16;
  for (int i = 24; i < 40; ++i) left[i] = 200;
  auto at = ac::locate_border(left, 0, -1, 3, 10, 30);
  ASSERT_TRUE(at);
  EXPECT_NEAR(at->position, 20.0, 0.05);
  left[19] = 0.25 * 16 + 0.75 * 120;  // the true edge at 19.75
  at = ac::locate_border(left, 0, -1, 3, 10, 30);
  ASSERT_TRUE(at);
  EXPECT_NEAR(at->position, 19.75, 0.1);

  std::vector<double> right(40, 120.0);
  for (int i = 0; i < 16; ++i) right[i] = 200;
  for (int i = 16; i < 20; ++i) right[i] = 16;
  for (int i = 20; i < 23; ++i) right[i] = 60;  // the shadow
  at = ac::locate_border(right, 100, +1, 3, 105, 130);
  ASSERT_TRUE(at);
  EXPECT_NEAR(at->position, 120.0, 0.05);
  // A flat profile holds no border.
  EXPECT_FALSE(ac::locate_border(std::vector<double>(40, 90.0), 0, -1, 3, 5, 35));
}

// ---- whole frames -------------------------------------------------------------------------

gen::FrameSpec pack_spec(int width, int height, Layout layout, int cards, uint32_t seed) {
  gen::FrameSpec want;
  want.width = width;
  want.height = height;
  want.layout = layout;
  want.cards = cards;
  want.seed = seed;
  return want;
}

gen::DraftFrame draw(int width, int height, Layout layout, int cards, uint32_t seed,
                     Scene scene = Scene::Pack) {
  gen::FrameSpec want = pack_spec(width, height, layout, cards, seed);
  want.scene = scene;
  return gen::draw_draft_frame(want);
}

// A pack whose cards show the scorer's art (seeded per card from the frame's seed), ordinary or
// alternately dark and light.
gen::DraftFrame draw_with_art(int width, int height, Layout layout, int cards, uint32_t seed,
                              bool dark_light) {
  gen::FrameSpec want = pack_spec(width, height, layout, cards, seed);
  for (int i = 0; i < cards; ++i) {
    const auto tone = !dark_light ? gen::Tone::Normal : i % 2 ? gen::Tone::Light : gen::Tone::Dark;
    want.art.push_back(gen::draw_art(QSize(409, 353), seed * 100 + i, tone));
  }
  return gen::draw_draft_frame(want);
}

// Slots of one row share their top and slots of one column their left, in working pixels.
void expect_rigid_grid(const std::vector<vision::Slot>& found, int per_row, int work_h) {
  for (size_t i = 0; i < found.size(); ++i) {
    const auto& row_start = found[i - i % per_row];
    const auto& column_top = found[i % per_row];
    EXPECT_EQ(std::lround(found[i].y * work_h), std::lround(row_start.y * work_h)) << i;
    EXPECT_EQ(std::lround(found[i].x * 960), std::lround(column_top.x * 960)) << i;
  }
}

struct FrameCase {
  const char* name;
  int width, height;
  Layout layout;
  int cards;
};

class DetectPack : public ::testing::TestWithParam<FrameCase> {};

// Every edge lands on the card's outer border, not on its shadow or its frame's inner line:
// within 2 % of the card width, 1 % on average. The lattice alone (kept for comparison) is off
// by several percent and by up to about 15 %.
TEST_P(DetectPack, FindsEveryCardInReadingOrder) {
  const FrameCase& c = GetParam();
  const int per_row = c.layout == Layout::Tight ? 8 : 5;
  const int work_h = static_cast<int>(std::nearbyint(c.height * 960.0 / c.width));
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const auto f = draw(c.width, c.height, c.layout, c.cards, seed);
    const auto found = vision::detect_slots(f.frame, c.cards);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), static_cast<size_t>(c.cards));
    expect_rigid_grid(*found, std::min(per_row, c.cards), work_h);
    const auto err = gen::edge_error(*found, f.cards, c.width, c.height);
    EXPECT_LT(err.mean, 0.01);
    EXPECT_LT(err.worst, 0.02);
    RecordProperty("edge_error_mean_seed" + std::to_string(seed), std::to_string(err.mean));
    RecordProperty("edge_error_worst_seed" + std::to_string(seed), std::to_string(err.worst));
  }
}

const FrameCase PACKS[] = {
    {"tight_1080p_15", 1920, 1080, Layout::Tight, 15},
    {"tight_1080p_9", 1920, 1080, Layout::Tight, 9},
    {"tight_1080p_8", 1920, 1080, Layout::Tight, 8},
    {"tight_1080p_3", 1920, 1080, Layout::Tight, 3},
    {"tight_1080p_2", 1920, 1080, Layout::Tight, 2},
    {"roomy_1080p_15", 1920, 1080, Layout::Roomy, 15},
    {"roomy_1080p_11", 1920, 1080, Layout::Roomy, 11},
    {"roomy_1080p_6", 1920, 1080, Layout::Roomy, 6},
    {"roomy_1080p_4", 1920, 1080, Layout::Roomy, 4},
    {"tight_1440p_14", 2560, 1440, Layout::Tight, 14},
    {"roomy_1440p_13", 2560, 1440, Layout::Roomy, 13},
    {"tight_720p_12", 1280, 720, Layout::Tight, 12},
    {"roomy_720p_7", 1280, 720, Layout::Roomy, 7},
    {"tight_16x10_15", 1920, 1200, Layout::Tight, 15},
    {"roomy_16x10_10", 1680, 1050, Layout::Roomy, 10},
    {"tight_4x3_15", 1024, 768, Layout::Tight, 15},
    {"roomy_4x3_5", 1600, 1200, Layout::Roomy, 5},
};

INSTANTIATE_TEST_SUITE_P(Frames, DetectPack, ::testing::ValuesIn(PACKS),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  Layout layout;
  Scene scene;
  int shown, asked;
};

class RefuseFrame : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefuseFrame, GivesNoSlots) {
  const RefusalCase& c = GetParam();
  for (uint32_t seed : {1u, 2u, 3u}) {
    const auto f = draw(1920, 1080, c.layout, c.shown, seed, c.scene);
    EXPECT_FALSE(vision::detect_slots(f.frame, c.asked)) << "seed " << seed;
  }
}

const RefusalCase REFUSALS[] = {
    {"no_cards", Layout::Tight, Scene::Empty, 0, 15},
    {"deck_list", Layout::Tight, Scene::DeckList, 0, 15},
    {"rows_below_top_quarter", Layout::Tight, Scene::LowPack, 15, 15},
    {"tight_one_card_fewer_asked", Layout::Tight, Scene::Pack, 15, 14},
    {"roomy_one_card_fewer_asked", Layout::Roomy, Scene::Pack, 15, 14},
    {"one_card_more_asked", Layout::Tight, Scene::Pack, 14, 15},
    {"single_row_one_more_asked", Layout::Tight, Scene::Pack, 3, 4},
};

INSTANTIATE_TEST_SUITE_P(Frames, RefuseFrame, ::testing::ValuesIn(REFUSALS),
                         [](const auto& info) { return std::string(info.param.name); });

// Asking for far fewer cards than the frame shows: the cards' inner frame lines form a second
// lattice whose cells also have four borders, and the first row of a pack is itself a pack's
// shape. The refined reading is refused because the cells around it hold cards too.
// The card left over beside the block may stand against a darker background than the pack's own
// (or have a dark frame, with its neighbour's shadow beside it) and so show fainter bands; or the
// block's first card may be fitted to that card's right border, seen from outside.
TEST(DetectSlots, OneCardFewerThanASingleRowShowsIsRefused) {
  for (const auto& [layout, shown] :
       {std::pair{Layout::Tight, 3}, {Layout::Tight, 8}, {Layout::Roomy, 3}}) {
    for (uint32_t seed = 1; seed <= 10; ++seed) {
      const auto f = draw(1920, 1080, layout, shown, seed);
      EXPECT_FALSE(vision::detect_slots(f.frame, shown - 1))
          << (layout == Layout::Tight ? "tight " : "roomy ") << shown << " shown, seed " << seed;
    }
  }
}

// Once one reading of the frame finds cards where the asked-for pack would end, later readings
// are not tried: on this frame a later one takes a strip of each card's face for a card.
TEST(DetectSlots, MoreCardsThanAskedEndTheSearch) {
  const auto f = draw(1920, 1080, Layout::Tight, 3, 37);
  EXPECT_FALSE(vision::detect_slots(f.frame, 2));
  EXPECT_TRUE(vision::detect_slots(f.frame, 3));
}

TEST(DetectSlots, FarFewerCardsThanShownAreRefused) {
  struct Case {
    Layout layout;
    int shown, asked;
  };
  for (const Case c : {Case{Layout::Tight, 15, 8}, Case{Layout::Roomy, 15, 10}}) {
    for (uint32_t seed = 1; seed <= 10; ++seed) {
      const auto f = draw(1920, 1080, c.layout, c.shown, seed);
      EXPECT_FALSE(vision::detect_slots(f.frame, c.asked))
          << c.asked << " of " << c.shown << ", seed " << seed;
    }
  }
}

// The lattice alone stays reachable for measurements; it is the reading the refinement starts
// from, so on an ordinary pack it has the right count but coarser edges.
// Dark and light art on alternate cards. The frames' inner lines can then form the strongest
// card-shaped lattice, a sixth narrower than the cards, and a card whose dark art meets a dark
// background shows faint border bands; still every card is found, to its outer border.
TEST(DetectSlots, DarkAndLightArtStillGivesTheOuterBorders) {
  struct Case {
    int width, height;
    Layout layout;
    int cards;
    uint32_t seed;
  };
  for (const Case& c :
       {Case{1920, 1200, Layout::Roomy, 7, 4907}, Case{1280, 720, Layout::Tight, 15, 1415}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " seed " << c.seed);
    const auto f = draw_with_art(c.width, c.height, c.layout, c.cards, c.seed, true);
    const auto found = vision::detect_slots(f.frame, c.cards);
    ASSERT_TRUE(found);
    EXPECT_LT(gen::edge_error(*found, f.cards, c.width, c.height).worst, 0.02);
  }
}

// Packs the lattice alone misreads, each with the art that shows it. The full frame's border
// bands decide: a card has a dark band on every side, darker than its own frame inside.
struct HardPack {
  const char* why;
  int width, height;
  Layout layout;
  int cards;
  uint32_t seed;
  bool dark_light = false;
};

TEST(DetectSlots, FindsPacksTheLatticeAloneMisreads) {
  const HardPack cases[] = {
      // Lines of the background frame the empty cells beside and below the pack as well as
      // the cards, so the lattice's cells cannot tell them apart.
      {"background frames empty cells", 1920, 1080, Layout::Tight, 5, 2005},
      {"background frames empty cells", 1024, 768, Layout::Roomy, 7, 5907, true},
      // One card's side lies on a dark patch of background and all but vanishes in the
      // lattice's edge map.
      {"a card's side fades into the background", 1024, 768, Layout::Tight, 9, 5009},
      // The lattice's favourite is the cards' inner frame lines, which the borders refuse; the
      // next lattice is the cards' own.
      {"the lattice's first choice is refused", 2560, 1440, Layout::Tight, 2, 3002},
      // Background edges form longer evenly spaced runs than a pack of two cards.
      {"a small pack's columns are outnumbered", 1920, 1200, Layout::Roomy, 2, 4502},
      // The second row (one card) too faint to give the row pitch: the pitch assumed from the
      // first row is shorter than the cards and must not cut them short.
      {"the row pitch is only assumed", 1920, 1200, Layout::Roomy, 6, 4506},
      // The last card of a row stands on a background as dark as its border.
      {"a card on a dark background", 1280, 720, Layout::Tight, 13, 1013},
  };
  for (const HardPack& c : cases) {
    SCOPED_TRACE(testing::Message() << c.why << ": " << c.width << "x" << c.height << " " << c.cards
                                    << " seed " << c.seed);
    const auto f = draw_with_art(c.width, c.height, c.layout, c.cards, c.seed, c.dark_light);
    const auto found = vision::detect_slots(f.frame, c.cards);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), static_cast<size_t>(c.cards));
    EXPECT_LT(gen::edge_error(*found, f.cards, c.width, c.height).worst, 0.02);
  }
}

// ---- screens of other looks: light borders, a near-black scene, soft shadows -----------------

enum class Look { Silver, Gold, DarkScene, Shadow };

gen::FrameSpec look_spec(int width, int height, Layout layout, int cards, uint32_t seed,
                         Look look) {
  gen::FrameSpec want = pack_spec(width, height, layout, cards, seed);
  const double scale = std::min(width / 1920.0, height / 1080.0);
  switch (look) {
    case Look::Silver:
      want.borders.assign(static_cast<size_t>(cards), gen::Border::Silver);
      break;
    case Look::Gold:
      want.borders.assign(static_cast<size_t>(cards), gen::Border::Gold);
      break;
    case Look::DarkScene:  // the black borders a level or two from the background
      want.brightness = 0.12;
      break;
    case Look::Shadow:  // a soft shadow as dark as the border, a few pixels out from the card
      want.shadow = gen::Shadow{4 * scale, 2 * scale, 1 * scale, 2 * scale, QColor(0, 0, 0, 235)};
      break;
  }
  return want;
}

struct LookCase {
  const char* name;
  int width, height;
  Layout layout;
  int cards;
  uint32_t seed;
  Look look;
};

class DetectLook : public ::testing::TestWithParam<LookCase> {};

// A silver or gold border is lighter than the card's frame and the background, not darker; a
// black border on a near-black scene shows only against the card's own frame; a shadow as dark as
// the border widens the dark band outwards. Every card is still found, to its outer border.
TEST_P(DetectLook, FindsEveryCardToItsOuterBorder) {
  const LookCase& c = GetParam();
  const auto f =
      gen::draw_draft_frame(look_spec(c.width, c.height, c.layout, c.cards, c.seed, c.look));
  const auto found = vision::detect_slots(f.frame, c.cards);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), static_cast<size_t>(c.cards));
  const auto err = gen::edge_error(*found, f.cards, c.width, c.height);
  EXPECT_LT(err.mean, 0.01);
  EXPECT_LT(err.worst, 0.02);
}

const LookCase LOOKS[] = {
    {"silver_tight_1080p_15", 1920, 1080, Layout::Tight, 15, 12015, Look::Silver},
    {"silver_roomy_1080p_13", 1920, 1080, Layout::Roomy, 13, 12513, Look::Silver},
    {"silver_tight_4x3_15", 1024, 768, Layout::Tight, 15, 15015, Look::Silver},
    {"gold_roomy_1080p_13", 1920, 1080, Layout::Roomy, 13, 13513, Look::Gold},
    {"gold_roomy_1440p_5", 2560, 1440, Layout::Roomy, 5, 14505, Look::Gold},
    {"gold_roomy_4x3_15", 1024, 768, Layout::Roomy, 15, 16515, Look::Gold},
    {"dark_tight_1080p_15", 1920, 1080, Layout::Tight, 15, 15015, Look::DarkScene},
    {"dark_roomy_1440p_14", 2560, 1440, Layout::Roomy, 14, 16514, Look::DarkScene},
    {"dark_tight_720p_13", 1280, 720, Layout::Tight, 13, 14013, Look::DarkScene},
    {"dark_tight_16x10_5", 1920, 1200, Layout::Tight, 5, 17005, Look::DarkScene},
    {"shadow_tight_4x3_15", 1024, 768, Layout::Tight, 15, 19015, Look::Shadow},
    {"shadow_tight_4x3_5", 1024, 768, Layout::Tight, 5, 19005, Look::Shadow},
};

INSTANTIATE_TEST_SUITE_P(Frames, DetectLook, ::testing::ValuesIn(LOOKS),
                         [](const auto& info) { return std::string(info.param.name); });

// The looks that need other bands than a black border's are not let in by them where the pack
// is not the size asked for.
TEST(DetectSlots, OtherLooksStillRefuseAPackOfAnotherSize) {
  struct Case {
    Look look;
    Layout layout;
    int shown, asked;
  };
  for (const Case c :
       {Case{Look::DarkScene, Layout::Tight, 15, 14}, Case{Look::DarkScene, Layout::Roomy, 9, 8},
        Case{Look::Silver, Layout::Tight, 15, 14}, Case{Look::Gold, Layout::Tight, 14, 15},
        Case{Look::Gold, Layout::Roomy, 3, 2}}) {
    // Seed 26: the gold pack's last card, on a light background inside a white frame, stands
    // out darker than both, the other way from the pack's own borders.
    for (uint32_t seed : {1u, 2u, 3u, 4u, 26u}) {
      const auto f = gen::draw_draft_frame(look_spec(1920, 1080, c.layout, c.shown, seed, c.look));
      EXPECT_FALSE(vision::detect_slots(f.frame, c.asked))
          << static_cast<int>(c.look) << ": " << c.asked << " of " << c.shown << ", seed " << seed;
    }
  }
}

// The finder's tables live in buffers the thread keeps from one frame to the next: buffers held
// at once are distinct, a released one is handed out again, and what a frame of another size
// left in them never shows in the next answer.
TEST(DetectSlots, ReusedBuffersLeaveNoTraceBetweenFrames) {
  {
    vision::Scratch<uint8_t> a(100), b(100);
    EXPECT_NE(a.get(), b.get());
  }
  const uint8_t* spare = nullptr;
  {
    vision::Scratch<uint8_t> a(1000);
    spare = a.get();
  }
  vision::Scratch<uint8_t> again(10);
  EXPECT_EQ(again.get(), spare);

  const auto big = draw(1920, 1080, Layout::Tight, 15, 3);
  const auto other = draw(1280, 720, Layout::Roomy, 7, 4);
  const auto first = vision::detect_slots(big.frame, 15);
  ASSERT_TRUE(first);
  ASSERT_TRUE(vision::detect_slots(other.frame, 7));
  EXPECT_FALSE(vision::detect_slots(other.frame, 15));
  EXPECT_EQ(vision::detect_slots(big.frame, 15), first);
}

TEST(DetectSlots, LatticeOnlyReadingIsCoarser) {
  const auto f = draw(1920, 1080, Layout::Tight, 15, 1);
  const auto coarse = vision::detect_slots_with(f.frame, 15, vision::DetectSteps::LatticeOnly);
  const auto fine = vision::detect_slots(f.frame, 15);
  ASSERT_TRUE(coarse && fine);
  ASSERT_EQ(coarse->size(), 15u);
  EXPECT_GT(gen::edge_error(*coarse, f.cards, 1920, 1080).mean,
            gen::edge_error(*fine, f.cards, 1920, 1080).mean);
}

// A preview laid over one card's art, black at its left end and white at its right, leaves that
// card's border in sight but darkens the inside of its left border band: the pack is still found.
TEST(DetectSlots, PopUpOverACardsArtLeavesItsBorder) {
  gen::FrameSpec want;
  want.width = 1920;
  want.height = 1200;
  want.cards = 6;
  want.seed = 4206;
  for (int i = 0; i < want.cards; ++i)
    want.art.push_back(gen::draw_art(QSize(409, 353), want.seed * 100 + i));
  auto f = gen::draw_draft_frame(want);
  const QRectF c = f.cards[3];
  const QRectF over(c.left() + c.width() * 0.05, c.top() + c.height() * 0.08, c.width() * 0.9,
                    c.height() * 0.58);
  QPainter p(&f.image);
  QLinearGradient shade(over.topLeft(), over.topRight());
  shade.setColorAt(0, Qt::black);
  shade.setColorAt(1, Qt::white);
  p.fillRect(over, shade);
  p.end();
  f.frame = vision::from_qimage(f.image);
  const auto found = vision::detect_slots(f.frame, want.cards);
  ASSERT_TRUE(found);
  EXPECT_LT(gen::edge_error(*found, f.cards, want.width, want.height).worst, 0.02);
}

TEST(DetectSlots, PopUpOverACardHidesIt) {
  gen::FrameSpec want;
  want.cards = 10;
  want.popup_over = 9;
  const auto f = gen::draw_draft_frame(want);
  ASSERT_TRUE(f.popup);
  EXPECT_TRUE(f.popup->contains(f.cards[9]));
  // With the last card hidden the screen shows nine cards in the pack's shape.
  const auto found = vision::detect_slots(f.frame, 9);
  ASSERT_TRUE(found);
  EXPECT_LT(gen::edge_error(*found, f.cards, 1920, 1080).worst, 0.02);
}

vision::RgbImage plain(int w, int h, uint8_t v) {
  return {w, h, std::vector<uint8_t>(static_cast<size_t>(std::max(w, 0)) * std::max(h, 0) * 3, v)};
}

TEST(DetectSlots, AnyFrameSizeOrContentGivesNoSlotsWithoutCrashing) {
  const gen::DraftFrame pack = draw(1920, 1080, Layout::Tight, 15, 1);
  vision::RgbImage truncated = pack.frame;
  truncated.data.resize(truncated.data.size() / 2);
  const std::pair<const char*, vision::RgbImage> frames[] = {
      {"1x1", plain(1, 1, 128)},
      {"20000x10", plain(20000, 10, 200)},
      {"0x1080", plain(0, 1080, 0)},
      {"1920x0", plain(1920, 0, 0)},
      {"negative", plain(-5, 100, 0)},
      {"black", plain(1920, 1080, 0)},
      {"white", plain(1920, 1080, 255)},
      {"319x1000", plain(319, 1000, 90)},
      {"very tall", plain(400, 20000, 60)},
      {"truncated data", truncated},
  };
  for (const auto& [name, frame] : frames) {
    EXPECT_FALSE(vision::detect_slots(frame, 15)) << name;
    EXPECT_EQ(vision::motion_thumbnail(frame).size(), 48u * 27u) << name;
  }
  // Too small a pack is never measured.
  for (int n : {1, 0, -3}) EXPECT_FALSE(vision::detect_slots(pack.frame, n)) << n;
}

TEST(MotionThumbnail, GreyLevelsOfA48By27ReductionThatSeeMovement) {
  const auto a = draw(1920, 1080, Layout::Tight, 15, 1);
  const auto ta = vision::motion_thumbnail(a.frame);
  ASSERT_EQ(ta.size(), 48u * 27u);
  EXPECT_EQ(vision::motion_thumbnail(plain(640, 360, 77)), std::vector<float>(48 * 27, 77.0f));
  EXPECT_EQ(vision::thumbnail_difference(ta, vision::motion_thumbnail(a.frame)), 0.0);
  // A pack appearing over the same screen is well beyond the loop's 1.5 grey-level threshold.
  const auto empty = draw(1920, 1080, Layout::Tight, 0, 1, Scene::Empty);
  EXPECT_GT(vision::thumbnail_difference(ta, vision::motion_thumbnail(empty.frame)), 1.5);
}

}  // namespace
