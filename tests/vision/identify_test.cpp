#include "vision/identify.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>
#include <deque>
#include <limits>
#include <random>

#include "support/frame_gen.h"
#include "vision/fuzzy.h"
#include "vision/ocr.h"
#include "vision/phash.h"

namespace pellwyn::vision {
namespace {

constexpr int PACK = 15;

QImage random_art(uint32_t seed) {
  std::mt19937 rng(seed);
  auto any = [&](int hi) { return std::uniform_int_distribution<int>(0, hi)(rng); };
  QImage art(320, 240, QImage::Format_RGB888);
  QPainter p(&art);
  QLinearGradient sky(0, 0, 0, 240);
  sky.setColorAt(0, QColor(any(255), any(255), any(255)));
  sky.setColorAt(1, QColor(any(255), any(255), any(255)));
  p.fillRect(art.rect(), sky);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 14; ++i) {
    p.setBrush(QColor(any(255), any(255), any(255)));
    QRect r(any(300) - 20, any(220) - 20, 30 + any(150), 30 + any(120));
    if (i % 2)
      p.drawEllipse(r);
    else
      p.drawRect(r);
  }
  return art;
}

Card card_named(const std::string& name, std::vector<std::string> hashes) {
  Card card{.name = name};
  card.art_hashes = std::move(hashes);
  if (!card.art_hashes.empty()) card.phash = card.art_hashes.front();
  return card;
}

Card card_with(const std::string& name, const std::vector<Hash256>& hashes) {
  std::vector<std::string> texts;
  for (const auto& h : hashes) texts.push_back(to_hex(h));
  return card_named(name, texts);
}

void flip(Hash256& h, int bit) { h[bit / 64] ^= uint64_t{1} << (63 - bit % 64); }
bool bit_of(const Hash256& h, int bit) { return (h[bit / 64] >> (63 - bit % 64)) & 1; }

// A hash exactly `to_a` bits from `a` and `to_b` bits from `b`.
Hash256 between(const Hash256& a, const Hash256& b, int to_a, int to_b) {
  int apart = hamming(a, b);
  int toward_b = (to_a - to_b + apart) / 2, elsewhere = (to_a + to_b - apart) / 2;
  EXPECT_TRUE((to_a + to_b + apart) % 2 == 0 && toward_b >= 0 && toward_b <= apart &&
              elsewhere >= 0 && elsewhere <= 256 - apart)
      << "no hash lies " << to_a << " and " << to_b << " bits from hashes " << apart << " apart";
  Hash256 out = a;
  for (int bit = 0; bit < 256; ++bit) {
    bool differs = bit_of(a, bit) != bit_of(b, bit);
    int& budget = differs ? toward_b : elsewhere;
    if (budget > 0) flip(out, bit), --budget;
  }
  return out;
}

Hash256 at_distance(const Hash256& a, int bits) {
  Hash256 out = a;
  for (int bit = 0; bit < bits; ++bit) flip(out, bit * 7 % 256);
  return out;
}

class FakeOcr : public OcrEngine {
 public:
  explicit FakeOcr(std::deque<Json> replies) : replies_(std::move(replies)) {}
  OcrOutput read(const RgbImage&) override {
    if (replies_.empty()) return {};
    Json next = replies_.front();
    replies_.pop_front();
    if (next == "throw") throw std::runtime_error("engine crashed");
    return {next, 0.01};
  }

 private:
  std::deque<Json> replies_;
};

void use_ocr_replies(std::deque<Json> replies) {
  set_ocr_loader([replies] { return std::make_unique<FakeOcr>(replies); });
}

Json line(const std::string& text) { return Json::array({Json::array(), text, 0.9}); }

// One frame of a full pack with its cards' own art, and the reference hashes the catalog would
// hold for those cards (hashed from full card images, as downloaded).
class IdentifyPack : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (int i = 0; i < PACK + 5; ++i) {
      arts_.push_back(random_art(1000 + i));
      QImage face = testgen::draw_card(QSize(488, 680), &arts_.back(), 77 + i);
      cards_.push_back(card_with("Card " + std::to_string(i), {art_hash(from_qimage(face))}));
    }
    pack_ = new testgen::DraftFrame(frame_with({}));
  }
  static void TearDownTestSuite() { delete pack_; }
  void SetUp() override {
    set_ocr_loader([] { return nullptr; });
  }
  void TearDown() override {
    set_ocr_loader([] { return nullptr; });
  }

  static testgen::DraftFrame frame_with(std::optional<int> popup) {
    testgen::FrameSpec want;
    want.art.assign(arts_.begin(), arts_.begin() + PACK);
    want.popup_over = popup;
    return testgen::draw_draft_frame(want);
  }
  static std::vector<Card> pack_cards() { return {cards_.begin(), cards_.begin() + PACK}; }
  static Hash256 hash_at(const testgen::DraftFrame& f, int slot) {
    auto hash = slot_hash(f.frame, f.truth[slot]);
    EXPECT_TRUE(hash);
    return hash.value_or(Hash256{});
  }

  static inline std::vector<QImage> arts_;
  static inline std::vector<Card> cards_;
  static inline testgen::DraftFrame* pack_ = nullptr;
  CardList empty_catalog_;
};

void expect_cards(const std::vector<SlotMatch>& got, const std::vector<std::string>& names) {
  ASSERT_EQ(got.size(), names.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].index, static_cast<int>(i));
    if (names[i].empty()) {
      EXPECT_FALSE(got[i].card) << "slot " << i;
      EXPECT_EQ(to_text(got[i].method), "none");
      EXPECT_EQ(got[i].confidence, 0.0);
    } else {
      ASSERT_TRUE(got[i].card) << "slot " << i;
      EXPECT_EQ(got[i].card->name, names[i]) << "slot " << i;
    }
  }
}

std::vector<std::string> pack_names() {
  std::vector<std::string> names;
  for (int i = 0; i < PACK; ++i) names.push_back("Card " + std::to_string(i));
  return names;
}

TEST_F(IdentifyPack, KnownPackIsIdentifiedByArt) {
  std::vector<Card> candidates = pack_cards();
  std::reverse(candidates.begin(), candidates.end());
  auto got = identify_pack(pack_->frame, pack_->truth, empty_catalog_, candidates);
  expect_cards(got, pack_names());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(to_text(got[i].method), "phash");
    EXPECT_GE(got[i].confidence, 0.05);
    EXPECT_LE(got[i].confidence, 1.0);
    const Slot& s = pack_->truth[i];
    EXPECT_EQ(got[i].norm_rect, (std::array<double, 4>{s.x, s.y, s.w, s.h}));
  }
}

TEST_F(IdentifyPack, WholeCatalogIsSearchedWithoutCandidates) {
  CardList catalog(cards_);  // the pack's cards and five that are not on screen
  std::reverse(catalog.cards.begin(), catalog.cards.end());
  auto got = identify_pack(pack_->frame, pack_->truth, catalog);
  expect_cards(got, pack_names());
  for (const auto& m : got) EXPECT_EQ(to_text(m.method), "phash");
}

// A pop-up covers slot 6 with a left-to-right shade. Its art still has detail, but a plain ramp
// has only a handful of 1 bits in its hash while every card's art hash has 128, so no card lies
// within the matching distance.
TEST_F(IdentifyPack, CardUnderPopupIsDeducedOnlyWhenThePackIsKnown) {
  testgen::DraftFrame f = frame_with(6);
  ASSERT_TRUE(f.popup);
  {
    QPainter p(&f.image);
    QLinearGradient shade(f.popup->topLeft(), f.popup->topRight());
    shade.setColorAt(0, Qt::black);
    shade.setColorAt(1, Qt::white);
    p.fillRect(*f.popup, shade);
  }
  f.frame = from_qimage(f.image);
  Hash256 hidden = hash_at(f, 6);
  for (const Card& c : pack_cards())
    ASSERT_GT(hamming(hidden, *parse_hash(c.art_hashes[0])), MAX_DISTANCE) << c.name;

  auto known = identify_pack(f.frame, f.truth, empty_catalog_, pack_cards());
  expect_cards(known, pack_names());
  EXPECT_EQ(to_text(known[6].method), "deduced");
  EXPECT_DOUBLE_EQ(known[6].confidence, 0.3);

  CardList catalog(pack_cards());
  auto unknown = identify_pack(f.frame, f.truth, catalog);
  std::vector<std::string> names = pack_names();
  names[6].clear();
  expect_cards(unknown, names);
}

// A plain dark panel over the card leaves no art to hash at all.
TEST_F(IdentifyPack, FlatPopupLeavesItsSlotUnmatched) {
  testgen::DraftFrame f = frame_with(3);
  auto got = identify_pack(f.frame, f.truth, empty_catalog_, pack_cards());
  std::vector<std::string> names = pack_names();
  names[3].clear();
  expect_cards(got, names);
}

// Greedy order gives slot 0 card X (40 bits) and leaves slot 1 the far card Y (130 bits, by
// elimination); exchanging them costs 60 + (apart - 40) bits, less than 170.
TEST_F(IdentifyPack, CrossedAssignmentIsExchanged) {
  Hash256 a = hash_at(*pack_, 0), b = hash_at(*pack_, 1);
  int apart = hamming(a, b);
  ASSERT_GE(apart, 82);  // slot 0 and card X pair up first
  ASSERT_LT(apart, 149);
  int parity = apart % 2;
  std::vector<Card> candidates = {card_with("X", {between(a, b, 40, apart - 40)}),
                                  card_with("Y", {between(a, b, 60 + parity, 130)})};
  std::vector<Slot> two(pack_->truth.begin(), pack_->truth.begin() + 2);
  auto got = identify_pack(pack_->frame, two, empty_catalog_, candidates);
  expect_cards(got, {"Y", "X"});
  EXPECT_EQ(to_text(got[0].method), "phash");
  EXPECT_EQ(to_text(got[1].method), "phash");  // no longer marked as guessed
}

// Three slots show the same art, so each card is equally close to all of them; the greedy walk
// hands them out in slot order and the last slot gets its third-best card.
TEST_F(IdentifyPack, EverySlotCanFallBackAsFarAsThereAreSlots) {
  Hash256 a = hash_at(*pack_, 0);
  std::vector<Slot> same(3, pack_->truth[0]);
  auto by_art = identify_pack(
      pack_->frame, same,
      CardList({card_with("W", {at_distance(a, 40)}), card_with("Z", {at_distance(a, 30)}),
                card_with("Y", {at_distance(a, 20)}), card_with("X", {at_distance(a, 10)})}));
  expect_cards(by_art, {"X", "Y", "Z"});
  for (const auto& m : by_art) EXPECT_EQ(to_text(m.method), "phash");

  // With the pack known, the two slots left over share out the far cards by elimination.
  auto known =
      identify_pack(pack_->frame, same, empty_catalog_,
                    {card_with("Z", {at_distance(a, 210)}), card_with("Y", {at_distance(a, 200)}),
                     card_with("X", {at_distance(a, 10)})});
  expect_cards(known, {"X", "Y", "Z"});
  EXPECT_EQ(to_text(known[1].method), "deduced");
  EXPECT_EQ(to_text(known[2].method), "deduced");
}

// Rectangles past what a screen can show are not looked at.
TEST_F(IdentifyPack, SlotsPastTheScreenLimitAreUnmatched) {
  std::vector<Slot> rects(MAX_SLOTS, Slot{0.3, 0.3, 0.0, 0.0});
  rects.back() = pack_->truth[0];
  rects.push_back(pack_->truth[1]);
  auto got = identify_pack(pack_->frame, rects, empty_catalog_, pack_cards());
  ASSERT_EQ(got.size(), static_cast<size_t>(MAX_SLOTS + 1));
  ASSERT_TRUE(got[MAX_SLOTS - 1].card);
  EXPECT_EQ(got[MAX_SLOTS - 1].card->name, "Card 0");
  EXPECT_FALSE(got[MAX_SLOTS].card);
  EXPECT_EQ(got[MAX_SLOTS].norm_rect[0], pack_->truth[1].x);
}

TEST_F(IdentifyPack, OcrReadingOutweighsCloserArt) {
  Hash256 a = hash_at(*pack_, 0);
  std::vector<Card> pool = {card_with("Near Thing", {at_distance(a, 20)}),
                            card_with("Serra Angel", {at_distance(a, 110)})};
  use_ocr_replies({Json::array({line("Serra Angel")})});
  std::vector<Slot> one(pack_->truth.begin(), pack_->truth.begin() + 1);
  auto got = identify_pack(pack_->frame, one, CardList(pool));
  expect_cards(got, {"Serra Angel"});
  EXPECT_EQ(to_text(got[0].method), "fused");
  EXPECT_DOUBLE_EQ(got[0].confidence, 1.0);  // margin 90 / 40, capped, plus 0.4, capped
}

// Two printings of one painting: the slot's art lies 10 bits from one card and 14 from the other,
// within the noise of a screen copy, so no card is named rather than a guess. Rivals that other
// slots hold do not count (CrossedAssignmentIsExchanged keeps both its cards).
TEST_F(IdentifyPack, NearTieWithAFreeRivalIsUnsure) {
  Hash256 a = hash_at(*pack_, 0);
  std::vector<Slot> one(pack_->truth.begin(), pack_->truth.begin() + 1);
  struct Case {
    int rival;
    const char* method;
  };
  for (const Case c : {Case{14, "unsure"}, Case{17, "unsure"}, Case{18, "phash"}}) {
    auto got = identify_pack(pack_->frame, one,
                             CardList({card_with("First", {at_distance(a, 10)}),
                                       card_with("Reprint", {at_distance(a, c.rival)})}));
    EXPECT_EQ(to_text(got[0].method), c.method) << c.rival;
    EXPECT_EQ(got[0].card.has_value(), std::string(c.method) == "phash") << c.rival;
    auto as_before = identify_pack_with(pack_->frame, one,
                                        CardList({card_with("First", {at_distance(a, 10)}),
                                                  card_with("Reprint", {at_distance(a, c.rival)})}),
                                        {}, CloseCalls::Assign);
    ASSERT_TRUE(as_before[0].card);
    EXPECT_EQ(as_before[0].card->name, "First");
  }
}

// Cards some eighty pixels wide at fractional positions, with a second printing of every
// painting in the catalog (cropped a little tighter, its colours shifted). A pixel of
// misregistration in the slot's art moves more of its hash than tells the printings apart, so
// the art must be cut where the slot's fractions put it, not a pixel up and left of it.
TEST_F(IdentifyPack, SmallCardsAreToldFromTheirOtherPrinting) {
  for (const uint32_t seed : {5002u, 5005u}) {
    testgen::FrameSpec want;
    want.width = 1024;
    want.height = 768;
    want.layout = testgen::Layout::Tight;
    want.seed = seed;
    want.cards = seed == 5002 ? 2 : 5;
    std::vector<Card> catalog;
    std::vector<std::string> names;
    auto add = [&](const std::string& name, const QImage& art, uint32_t face) {
      catalog.push_back(card_with(
          name, {art_hash(from_qimage(testgen::draw_card(QSize(488, 680), &art, face)))}));
    };
    for (int i = 0; i < want.cards; ++i) {
      const uint32_t own = seed * 100 + i, other = seed * 7 + i;
      want.art.push_back(testgen::draw_art(QSize(409, 353), own));
      names.push_back("Card " + std::to_string(i));
      add(names.back(), want.art.back(), own);
      add("Reprint " + names.back(), testgen::reprint(want.art.back(), other), other);
    }
    const testgen::DraftFrame f = testgen::draw_draft_frame(want);
    const auto got = identify_pack(f.frame, f.truth, CardList(catalog));
    ASSERT_EQ(got.size(), names.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].card ? got[i].card->name : std::string(to_text(got[i].method)), names[i])
          << "seed " << seed << " slot " << i;
    }
  }
}

// Paintings dark or pale all over have less contrast in their art band than an empty table is
// allowed; the black frame, name plate and text box around them still make the slot a card.
TEST_F(IdentifyPack, DarkAndPaleArtIsStillACard) {
  testgen::FrameSpec want;
  want.cards = 6;
  std::vector<Card> catalog;
  std::vector<std::string> names;
  for (int i = 0; i < want.cards; ++i) {
    const uint32_t seed = 6000 + i;
    want.art.push_back(testgen::draw_art(QSize(409, 353), seed,
                                         i % 2 ? testgen::Tone::Light : testgen::Tone::Dark));
    names.push_back("Card " + std::to_string(i));
    catalog.push_back(card_with(
        names.back(),
        {art_hash(from_qimage(testgen::draw_card(QSize(488, 680), &want.art.back(), seed)))}));
  }
  const testgen::DraftFrame f = testgen::draw_draft_frame(want);
  int flat = 0;
  for (const Slot& slot : f.truth) {
    const PixelRect band = art_band_rect(slot, f.frame.width, f.frame.height);
    const RgbImage art = crop(f.frame, band.x, band.y, band.x + band.w, band.y + band.h);
    flat += !slot_hash(art);  // the painting alone, without the card around it
  }
  EXPECT_GE(flat, 3) << "the art should be too flat to pass as a card on its own";
  const auto known = identify_pack(f.frame, f.truth, CardList(catalog), catalog);
  const auto unknown = identify_pack(f.frame, f.truth, CardList(catalog));
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(known[i].card ? known[i].card->name : std::string(to_text(known[i].method)), names[i])
        << "slot " << i;
    EXPECT_EQ(unknown[i].card ? unknown[i].card->name : std::string(to_text(unknown[i].method)),
              names[i])
        << "slot " << i;
  }
}

TEST_F(IdentifyPack, ConfidenceFollowsTheMargin) {
  Hash256 a = hash_at(*pack_, 0);
  std::vector<Slot> one(pack_->truth.begin(), pack_->truth.begin() + 1);
  auto alone = identify_pack(pack_->frame, one, CardList({card_with("Only", {at_distance(a, 5)})}));
  expect_cards(alone, {"Only"});
  EXPECT_DOUBLE_EQ(alone[0].confidence, 0.05);

  // The best of several printings counts: 10 bits to the nearest, 26 to the runner-up.
  auto two = identify_pack(pack_->frame, one,
                           CardList({card_with("Runner", {at_distance(a, 26)}),
                                     card_with("Best", {at_distance(a, 90), at_distance(a, 10)})}));
  expect_cards(two, {"Best"});
  EXPECT_DOUBLE_EQ(two[0].confidence, 16.0 / 40);

  use_ocr_replies({Json::array({line("Best")})});
  auto fused = identify_pack(pack_->frame, one,
                             CardList({card_with("Runner", {at_distance(a, 26)}),
                                       card_with("Best", {at_distance(a, 10)})}));
  EXPECT_EQ(to_text(fused[0].method), "fused");
  EXPECT_DOUBLE_EQ(fused[0].confidence, 16.0 / 40 + 0.4);
}

TEST_F(IdentifyPack, ArtBeyondTheLimitIsNotMatchedWithoutCandidates) {
  Hash256 a = hash_at(*pack_, 0);
  std::vector<Slot> one(pack_->truth.begin(), pack_->truth.begin() + 1);
  auto at_limit =
      identify_pack(pack_->frame, one, CardList({card_with("A", {at_distance(a, 118)})}));
  expect_cards(at_limit, {"A"});
  auto beyond = identify_pack(pack_->frame, one, CardList({card_with("A", {at_distance(a, 119)})}));
  expect_cards(beyond, {""});
}

class BadHashes : public IdentifyPack, public testing::WithParamInterface<std::string> {};

// Slot 0 holds Card 0; "Broken" must never be assigned to slot 1, not even by elimination.
TEST_P(BadHashes, CardWithoutUsableHashNeverTakesPart) {
  std::vector<Card> candidates = {card_named("Broken", {GetParam()}), cards_[0]};
  std::vector<Slot> two(pack_->truth.begin(), pack_->truth.begin() + 2);
  auto got = identify_pack(pack_->frame, two, empty_catalog_, candidates);
  expect_cards(got, {"Card 0", ""});
}

INSTANTIATE_TEST_SUITE_P(Texts, BadHashes,
                         testing::Values("", "xyz", std::string(63, 'a'), std::string(65, 'a'),
                                         std::string(128, 'f'), std::string(63, '0') + "g",
                                         std::string(62, '0') + " 1"));

struct BadSlot {
  std::string name;
  Slot slot;
};

class BadSlots : public IdentifyPack, public testing::WithParamInterface<BadSlot> {};

TEST_P(BadSlots, AreUnmatchedWithTheirRectangleKept) {
  std::vector<Slot> rects = {GetParam().slot, pack_->truth[0]};
  auto got = identify_pack(pack_->frame, rects, empty_catalog_, pack_cards());
  // With the pack known, the good slot is matched; the bad one never is, not even by elimination.
  expect_cards(got, {"", "Card 0"});
  const Slot& s = GetParam().slot;
  auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
  EXPECT_TRUE(same(got[0].norm_rect[0], s.x) && same(got[0].norm_rect[1], s.y) &&
              same(got[0].norm_rect[2], s.w) && same(got[0].norm_rect[3], s.h));
  EXPECT_TRUE(slot_image_bytes(pack_->frame, s).size() < 100000);  // no crash, no huge image
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSlots,
    testing::Values(BadSlot{"RightOfFrame", {1.2, 0.3, 0.08, 0.2}},
                    BadSlot{"BelowFrame", {0.3, 1.0, 0.08, 0.2}},
                    BadSlot{"LeftOfFrame", {-0.5, 0.3, 0.08, 0.2}},
                    BadSlot{"ZeroSize", {0.3, 0.3, 0.0, 0.0}},
                    BadSlot{"NegativeSize", {0.3, 0.3, -0.08, -0.2}},
                    BadSlot{"NineteenPixelsWide", {0.3, 0.3, 19.5 / 1920, 0.2}},
                    BadSlot{"NineteenPixelsHigh", {0.3, 0.3, 0.08, 19.5 / 1080}},
                    BadSlot{"NotANumber", {NaN, 0.3, 0.08, 0.2}},
                    BadSlot{"Infinite", {0.3, 0.3, INF, 0.2}},
                    BadSlot{"Enormous", {0.3, 0.3, 1e12, 1e12}}),
    [](const auto& info) { return info.param.name; });

TEST_F(IdentifyPack, EmptyPoolLeavesEverySlotUnmatched) {
  std::vector<std::string> none(PACK);
  expect_cards(identify_pack(pack_->frame, pack_->truth, empty_catalog_), none);
  CardList unhashed({Card{.name = "Plain"}, card_named("Blank", {""})});
  expect_cards(identify_pack(pack_->frame, pack_->truth, unhashed, {}), none);
  expect_cards(identify_pack(pack_->frame, pack_->truth, unhashed, unhashed.cards), none);
  expect_cards(identify_pack(RgbImage{}, pack_->truth, empty_catalog_, pack_cards()), none);
  EXPECT_TRUE(identify_pack(pack_->frame, {}, empty_catalog_, pack_cards()).empty());
}

// Two grey levels in equal numbers: the standard deviation is half their difference.
RgbImage two_level_card(int low, int high) {
  RgbImage img{100, 100, std::vector<uint8_t>(100 * 100 * 3)};
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      for (int c = 0; c < 3; ++c) img.data[3 * (y * 100 + x) + c] = (x + y) % 2 ? high : low;
  return img;
}

TEST(SlotHash, NeedsEnoughDetailInTheArt) {
  EXPECT_TRUE(slot_hash(two_level_card(100, 160)));   // deviation 30
  EXPECT_FALSE(slot_hash(two_level_card(100, 159)));  // 29.5
  EXPECT_FALSE(slot_hash(RgbImage{}));
}

class ReadName : public testing::Test {
 protected:
  void TearDown() override {
    set_ocr_loader([] { return nullptr; });
  }
  RgbImage crop_ = two_level_card(90, 200);
  std::vector<std::string> names_ = {"Serra Angel", "Abcdefghijklmnopqrstuvwxy", "Shivan Dragon"};
};

TEST_F(ReadName, JoinsWellFormedDetectionsAndPicksTheBestName) {
  Json odd = Json::array({Json::array({Json::array(), "Shivan"}), Json::array({Json::array()}),
                          Json::array({"only"}), Json::array({Json::array(), 5}), "text",
                          Json::array({Json::array(), "Dragon", 0.8})});
  use_ocr_replies({odd});
  EXPECT_EQ(read_name(crop_, names_), "Shivan Dragon");
}

TEST_F(ReadName, WeakOrFailedReadingsGiveNoName) {
  // 25 letters with four wrong: the weighted ratio is exactly 84.
  std::string near_miss = "Abcdefghij1lmn2pqr3tuvw4y";
  ASSERT_NEAR(weighted_ratio(near_miss, names_[1]), 84.0, 1e-9);
  use_ocr_replies({Json::array({line("  Se ")}), Json::array({line(near_miss)}), "throw",
                   Json::array(), Json(nullptr), Json::array({line("Serra Angle")})});
  EXPECT_EQ(read_name(crop_, names_), std::nullopt);  // two characters once trimmed
  EXPECT_EQ(read_name(crop_, names_), std::nullopt);  // scores 84
  EXPECT_EQ(read_name(crop_, names_), std::nullopt);  // the engine failed
  EXPECT_EQ(read_name(crop_, names_), std::nullopt);  // nothing found
  EXPECT_EQ(read_name(crop_, names_), std::nullopt);  // not a list
  EXPECT_EQ(read_name(crop_, {}), std::nullopt);
  EXPECT_EQ(read_name(crop_, names_), "Serra Angel");
}

TEST(NamePlate, IsTheTitleBarEnlargedWithRaisedContrast) {
  RgbImage card{200, 400, std::vector<uint8_t>(200 * 400 * 3, 100)};
  for (int y = 0; y < 400; ++y)  // left half of the title bar darker, right half lighter
    for (int x = 100; x < 200; ++x)
      for (int c = 0; c < 3; ++c) card.data[3 * (y * 200 + x) + c] = 140;
  GreyImage plate = name_plate_image(card);
  // Title bar: x 8..148, y 2..42 -> 140 x 40, three times larger.
  ASSERT_EQ(plate.width, 420);
  ASSERT_EQ(plate.height, 120);
  // 92 of 140 columns are dark: mean 100 + 40 * 48/140 = 113.7 -> 114.
  EXPECT_EQ(plate.data[0], static_cast<uint8_t>(114 + 2.2 * (100 - 114)));  // 83.2 -> 83
  EXPECT_EQ(plate.data[plate.width - 1], static_cast<uint8_t>(114 + 2.2 * (140 - 114)));
}

TEST(SlotImageBytes, CutsTheSlotUnclippedAsPng) {
  RgbImage frame{100, 50, std::vector<uint8_t>(100 * 50 * 3, 200)};
  std::string png = slot_image_bytes(frame, Slot{0.9, 0.5, 0.2, 0.6});  // 20 x 30 from (90, 25)
  auto image = decode_rgb(png);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 20);
  EXPECT_EQ(image->height, 30);
  auto at = [&](int x, int y) { return image->data[3 * (y * image->width + x)]; };
  EXPECT_EQ(at(0, 0), 200);
  EXPECT_EQ(at(10, 0), 0);  // beyond the right edge
  EXPECT_EQ(at(0, 25), 0);  // below the bottom
  EXPECT_TRUE(slot_image_bytes(frame, Slot{0.1, 0.1, 0.0, 0.5}).empty());
}

}  // namespace
}  // namespace pellwyn::vision
