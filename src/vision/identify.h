#pragma once
// Decides which card occupies each card rectangle found on screen: the art of every slot is
// hashed and compared with the candidate cards' reference art hashes, optionally helped by an
// OCR reading of the name plate. When the log has named the pack's cards, the search is an
// assignment over those cards only, each used at most once.
#include <optional>
#include <string>
#include <vector>

#include "core/models.h"
#include "vision/imaging.h"
#include "vision/layout.h"
#include "vision/phash.h"

namespace pellwyn::vision {

// Where identification gets the whole card list when the pack's cards are not known. The
// catalog implements it; the call comes from the vision thread, so the copy must be safe to take
// while other threads update the cards.
class CardSource {
 public:
  virtual ~CardSource() = default;
  virtual std::vector<Card> cards_snapshot() const = 0;
};

// A fixed list of cards (tools and tests).
struct CardList final : CardSource {
  std::vector<Card> cards;
  explicit CardList(std::vector<Card> list = {}) : cards(std::move(list)) {}
  std::vector<Card> cards_snapshot() const override { return cards; }
};

// Largest Hamming distance (of 256 bits) at which a card may be matched by its art.
inline constexpr double MAX_DISTANCE = 118.0;
// Smallest grey-level standard deviation of the art (or, for dark and pale paintings, of the
// whole card face) for a slot to count as holding a card.
inline constexpr double MIN_DETAIL = 30.0;
// Taken off the distance of the card whose name the OCR read.
inline constexpr double OCR_BONUS = 200.0;
// The most card rectangles one screen can show: the detector accepts cards no smaller than 4.5%
// of the frame's width and 11% of its height, so at most 22 x 9 fit side by side. Slots past this
// many are left unmatched.
inline constexpr int MAX_SLOTS = 198;

// One result per slot, in slot order: index, card (or none), confidence 0-1, method ("none",
// "phash", "fused", "deduced") and the slot's fractions as norm_rect. `candidates` are the
// pack's cards as the log named them (copies taken by the caller); when empty, every card of
// `catalog` is a candidate and cards are not assigned by elimination. Uses the process's OCR
// engine (ocr_engine()) when there is one. Never throws on bad input: slots outside the frame,
// too small or too flat, slots past MAX_SLOTS, unparsable hashes and empty pools leave slots
// unmatched. Memory grows with the slots and with the cards, never with their product.
//
// A slot whose card is hardly closer than another card nobody else holds (two printings of one
// painting, art too small to tell apart) is not guessed: it has no card and the method "unsure".
std::vector<SlotMatch> identify_pack(const RgbImage& frame, const std::vector<Slot>& rects,
                                     const CardSource& catalog,
                                     const std::vector<Card>& candidates = {});

// Whether near ties are reported as "unsure" (what identify_pack does) or the assignment's
// choice is kept; the second stays reachable so that measurements can show the difference.
enum class CloseCalls { Unsure, Assign };
std::vector<SlotMatch> identify_pack_with(const RgbImage& frame, const std::vector<Slot>& rects,
                                          const CardSource& catalog,
                                          const std::vector<Card>& candidates,
                                          CloseCalls close_calls);

// A card is told from its nearest free rival only when the rival is at least this many bits
// farther, and a third of the card's own distance farther: the farther a slot's art lies from
// every reference, the more its distances are noise.
inline constexpr int CLOSE_BITS = 8;

// The slot's pixels cut out of the frame at its pixel rectangle, not clipped (what lies outside
// the frame is black), as PNG bytes. Empty when the rectangle has no pixels.
std::string slot_image_bytes(const RgbImage& frame, const Slot& slot);

// Where identify_pack cuts the slot's art band out of a frame of this size: the catalog's band
// (art_crop) with its edges rounded from the slot's own fractions. Truncating twice, once to the
// slot's pixels and once within them, could shift the band by most of a pixel on each edge, and
// on a card some eighty pixels wide that moves more of the hash than separates two printings of
// one painting.
PixelRect art_band_rect(const Slot& slot, int width, int height);

// The hash of one slot crop's art, or none when the slot holds no card: art narrower or lower
// than 8 pixels, or both the art and the whole crop with less contrast than MIN_DETAIL.
std::optional<Hash256> slot_hash(const RgbImage& slot_crop);

// The hash identify_pack gives the slot on the frame: its art band is cut from the frame with
// edges rounded from the slot's fractions. None when the slot holds no card (off the frame,
// smaller than 20 pixels, art too small, art and crop too flat).
std::optional<Hash256> slot_hash(const RgbImage& frame, const Slot& slot);

// The candidate name the OCR reads on the slot crop's name plate, or none (no engine, a failed
// or short reading, no name scoring 85 or more).
std::optional<std::string> read_name(const RgbImage& slot_crop,
                                     const std::vector<std::string>& names);

// The name-plate image handed to the OCR engine: the title bar enlarged three times, grey, with
// its contrast raised around its mean.
GreyImage name_plate_image(const RgbImage& slot_crop);

}  // namespace pellwyn::vision
