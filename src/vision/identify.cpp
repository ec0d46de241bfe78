#include "vision/identify.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <exception>
#include <tuple>

#include "core/logging.h"
#include "vision/fuzzy.h"
#include "vision/ocr.h"

namespace pellwyn::vision {

namespace {

// A slot crop smaller than this in either direction is too small to hold a readable card.
constexpr int MIN_SLOT_PIXELS = 20;
// Art smaller than this cannot carry a meaningful hash.
constexpr int MIN_ART_PIXELS = 8;
constexpr double MIN_NAME_SCORE = 85.0;
constexpr size_t MIN_TEXT_LENGTH = 3;
constexpr double CONTRAST = 2.2;
constexpr double MARGIN_SCALE = 40.0;
constexpr double MIN_CONFIDENCE = 0.05;
constexpr double DEDUCED_CONFIDENCE = 0.3;
constexpr double FUSED_BONUS = 0.4;

// Fractions that cannot be turned into pixels without overflow (NaN, infinities, absurd sizes)
// mark a broken slot rather than a card.
bool convertible(const Slot& slot, int width, int height) {
  constexpr double LIMIT = 1 << 30;
  auto fits = [&](double fraction, int size) {
    return std::isfinite(fraction) && std::fabs(fraction * size) < LIMIT;
  };
  return fits(slot.x, width) && fits(slot.w, width) && fits(slot.y, height) && fits(slot.h, height);
}

// Name-plate and art boxes are fractions of the slot crop, each product truncated.
int scaled(double fraction, int size) { return static_cast<int>(fraction * size); }

RgbImage grey_to_rgb(const GreyImage& grey) {
  RgbImage rgb{grey.width, grey.height, {}};
  rgb.data.reserve(grey.data.size() * 3);
  for (uint8_t v : grey.data) rgb.data.insert(rgb.data.end(), {v, v, v});
  return rgb;
}

float grey_std_dev(const GreyImage& grey) {
  if (grey.data.empty()) return 0.0f;
  double n = static_cast<double>(grey.data.size());
  double sum = 0.0;
  for (uint8_t v : grey.data) sum += v;
  double mean = sum / n, squares = 0.0;
  for (uint8_t v : grey.data) squares += (v - mean) * (v - mean);
  return static_cast<float>(std::sqrt(squares / n));
}

// The texts of the detections, joined with single spaces in the engine's order; detections of
// an unexpected shape are passed over.
std::string joined_text(const Json& result) {
  std::string text;
  if (!result.is_array()) return text;
  for (const Json& detection : result) {
    if (!detection.is_array() || detection.size() < 2 || !detection[1].is_string()) continue;
    if (!text.empty()) text += ' ';
    text += detection[1].get<std::string>();
  }
  return text;
}

std::u32string stripped(std::u32string s) {
  auto space = [](char32_t c) { return is_white_space(c); };
  s.erase(s.begin(), std::find_if_not(s.begin(), s.end(), space));
  s.erase(std::find_if_not(s.rbegin(), s.rend(), space).base(), s.end());
  return s;
}

// The best-scoring name (the first on a tie), if it scores high enough.
std::optional<std::string> best_name(const std::u32string& text,
                                     const std::vector<std::string>& names) {
  if (text.size() < MIN_TEXT_LENGTH || names.empty()) return std::nullopt;
  double best = -1.0;
  const std::string* pick = nullptr;
  for (const auto& name : names) {
    double score = weighted_ratio(text, to_code_points(name));
    if (score > best) best = score, pick = &name;
  }
  if (best < MIN_NAME_SCORE) return std::nullopt;
  return *pick;
}

bool has_reference(const Card& card) {
  return !card.art_hashes.empty() || (card.phash && !card.phash->empty());
}

// One gate for the failures here that would otherwise repeat on every frame.
logging::RepeatGate& repeat_gate() {
  static logging::RepeatGate gate;
  return gate;
}

// What a gated message adds when the gate held some back since the last one.
std::string held_back(int held) {
  return held > 0 ? " (" + std::to_string(held) + " more not reported)" : std::string();
}

// A card that can be matched by its art: every stored hash that parses.
struct Reference {
  const Card* card;
  std::vector<Hash256> hashes;
};

std::vector<Reference> references(const std::vector<Card>& pool) {
  std::vector<Reference> refs;
  int dropped = 0;
  const Card* first_bad = nullptr;
  for (const Card& card : pool) {
    Reference ref{&card, {}};
    auto add = [&](const std::string& text) {
      if (auto hash = parse_hash(text)) {
        ref.hashes.push_back(*hash);
      } else {
        ++dropped;
        if (!first_bad) first_bad = &card;
      }
    };
    if (!card.art_hashes.empty())
      std::for_each(card.art_hashes.begin(), card.art_hashes.end(), add);
    else if (card.phash)
      add(*card.phash);
    if (!ref.hashes.empty()) refs.push_back(std::move(ref));
  }
  int held = 0;
  if (dropped > 0 && repeat_gate().allow("unparsable hashes", &held))
    qCWarning(logging::vision()).nospace()
        << dropped << " stored art hashes are not 64 hexadecimal digits (the first of card \""
        << first_bad->name.c_str() << "\"); they are left out of matching"
        << held_back(held).c_str();
  return refs;
}

// Farther than any two 256-bit hashes can be.
constexpr int NO_DISTANCE = 257;

int distance(const Hash256& slot, const Reference& ref) {
  int best = NO_DISTANCE;
  for (const Hash256& h : ref.hashes) best = std::min(best, hamming(slot, h));
  return best;
}

// A slot that holds a hashable card image.
struct HashedSlot {
  int index = 0;  // position in the caller's slot list
  Hash256 hash{};
  std::optional<std::string> reading;
  int nearest = NO_DISTANCE;    // its smallest distance to any reference card
  int runner_up = NO_DISTANCE;  // the second smallest
  int card = -1;                // assigned reference card
  int card_distance = NO_DISTANCE;
  bool guessed = false;
  bool unsure = false;  // too close to another card to tell
};

// The slot's crop as the frame allows it: a negative origin is moved onto the frame (the far
// edges move with it), and what lies beyond the right or bottom edge is cut off. A slot wholly
// off the frame holds nothing, rather than the strip along the frame's edge.
std::optional<RgbImage> slot_crop(const RgbImage& frame, const Slot& slot) {
  if (!convertible(slot, frame.width, frame.height)) return std::nullopt;
  PixelRect r = slot.pixel_rect(frame.width, frame.height);
  if (r.x + r.w <= 0 || r.y + r.h <= 0) return std::nullopt;
  int left = std::max(r.x, 0), top = std::max(r.y, 0);
  int right = std::min(left + r.w, frame.width), bottom = std::min(top + r.h, frame.height);
  if (right - left < MIN_SLOT_PIXELS || bottom - top < MIN_SLOT_PIXELS) return std::nullopt;
  return crop(frame, left, top, right, bottom);
}

// A possible (slot, card) assignment, ordered by key, then slot, then card.
struct Pair {
  double key;
  int slot, card;
  int distance;  // the raw distance behind the key
  bool operator<(const Pair& other) const {
    return std::tie(key, slot, card) < std::tie(other.key, other.slot, other.card);
  }
};

// The best `limit` pairs offered for one slot. The greedy walk gives a slot the first of its
// pairs whose card is still free, and before that each other slot can have taken at most one of
// its cards: with as many pairs kept as there are slots, the card it ends up with is always among
// them. So the comparison can stream over the cards without holding slots x cards pairs.
class BestPairs {
 public:
  explicit BestPairs(size_t limit) : limit_(limit) {}
  void offer(const Pair& pair) {
    if (heap_.size() < limit_) {
      heap_.push_back(pair);
      std::push_heap(heap_.begin(), heap_.end());
    } else if (!heap_.empty() && pair < heap_.front()) {
      std::pop_heap(heap_.begin(), heap_.end());
      heap_.back() = pair;
      std::push_heap(heap_.begin(), heap_.end());
    }
  }
  const std::vector<Pair>& pairs() const { return heap_; }

 private:
  size_t limit_;
  std::vector<Pair> heap_;  // a max-heap: the worst kept pair on top
};

void warn_failed_reading(const char* what) {
  int held = 0;
  if (repeat_gate().allow("ocr read", &held))
    qCWarning(logging::vision()).nospace()
        << "reading a name plate failed: " << what << held_back(held).c_str();
}

std::vector<Pair> all_pairs(const std::vector<BestPairs>& per_slot) {
  std::vector<Pair> out;
  for (const auto& best : per_slot) out.insert(out.end(), best.pairs().begin(), best.pairs().end());
  return out;
}

// Compares every hashed slot with every reference card, one card at a time, noting each slot's
// two smallest distances and keeping its best pairs within MAX_DISTANCE (the card whose name the
// OCR read moved ahead by OCR_BONUS).
std::vector<Pair> close_pairs(std::vector<HashedSlot>& hashed, const std::vector<Reference>& refs) {
  // One pair more than the assignment needs: among them is the nearest card no other slot holds,
  // the rival a near tie is judged against.
  std::vector<BestPairs> best(hashed.size(), BestPairs(hashed.size() + 1));
  for (int c = 0; c < static_cast<int>(refs.size()); ++c) {
    for (int s = 0; s < static_cast<int>(hashed.size()); ++s) {
      HashedSlot& slot = hashed[s];
      int d = distance(slot.hash, refs[c]);
      if (d < slot.nearest) {
        slot.runner_up = slot.nearest;
        slot.nearest = d;
      } else if (d < slot.runner_up) {
        slot.runner_up = d;
      }
      if (d > MAX_DISTANCE) continue;
      bool read = slot.reading == refs[c].card->name;
      best[s].offer({read ? d - OCR_BONUS : d, s, c, d});
    }
  }
  return all_pairs(best);
}

// The slots still without a card against the cards nobody took, by raw distance, with no limit.
std::vector<Pair> leftover_pairs(const std::vector<HashedSlot>& hashed,
                                 const std::vector<Reference>& refs,
                                 const std::vector<bool>& taken) {
  std::vector<int> open;
  for (int s = 0; s < static_cast<int>(hashed.size()); ++s)
    if (hashed[s].card < 0) open.push_back(s);
  std::vector<BestPairs> best(open.size(), BestPairs(open.size()));
  for (int c = 0; c < static_cast<int>(refs.size()); ++c) {
    if (taken[c]) continue;
    for (size_t k = 0; k < open.size(); ++k) {
      int d = distance(hashed[open[k]].hash, refs[c]);
      best[k].offer({static_cast<double>(d), open[k], c, d});
    }
  }
  return all_pairs(best);
}

// Walks pairs in order, giving each slot and each card at most one partner.
void assign_greedily(std::vector<Pair> pairs, std::vector<HashedSlot>& hashed,
                     std::vector<bool>& taken, bool guessed) {
  std::sort(pairs.begin(), pairs.end());
  for (const Pair& p : pairs) {
    if (hashed[p.slot].card >= 0 || taken[p.card]) continue;
    hashed[p.slot].card = p.card;
    hashed[p.slot].card_distance = p.distance;
    hashed[p.slot].guessed = guessed;
    taken[p.card] = true;
  }
}

// Exchanges the cards of two assigned slots whenever that lowers their summed distance, until
// no exchange helps. Each exchange lowers the total, so this ends. Exchanges only move the
// assigned cards among the assigned slots, so only their distances are needed.
void improve_by_swaps(std::vector<HashedSlot>& hashed, const std::vector<Reference>& refs) {
  std::vector<HashedSlot*> assigned;
  for (auto& s : hashed)
    if (s.card >= 0) assigned.push_back(&s);
  const size_t n = assigned.size();
  std::vector<int> cards(n);
  for (size_t k = 0; k < n; ++k) cards[k] = assigned[k]->card;
  std::vector<int> d(n * n);  // d[i * n + k]: slot i to the card slot k held first
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < n; ++k) d[i * n + k] = distance(assigned[i]->hash, refs[cards[k]]);
  std::vector<size_t> held(n);  // which of those cards slot i holds now
  for (size_t i = 0; i < n; ++i) held[i] = i;

  for (bool changed = true; changed;) {
    changed = false;
    for (size_t a = 0; a < n; ++a) {
      for (size_t b = a + 1; b < n; ++b) {
        int now = d[a * n + held[a]] + d[b * n + held[b]];
        int swapped = d[a * n + held[b]] + d[b * n + held[a]];
        if (swapped >= now) continue;
        std::swap(held[a], held[b]);
        assigned[a]->guessed = assigned[b]->guessed = false;
        changed = true;
      }
    }
  }
  for (size_t i = 0; i < n; ++i) {
    assigned[i]->card = cards[held[i]];
    assigned[i]->card_distance = d[i * n + held[i]];
  }
}

// Marks the slots whose card is hardly closer than some card no other slot holds. A rival that
// another slot holds has been accounted for by the assignment; cards beyond MAX_DISTANCE were
// never candidates. Slots named by their name plate or by elimination are left alone.
void mark_unsure(std::vector<HashedSlot>& hashed, const std::vector<Pair>& close,
                 const std::vector<Reference>& refs) {
  std::vector<int> holder(refs.size(), -1);
  for (int s = 0; s < static_cast<int>(hashed.size()); ++s)
    if (hashed[s].card >= 0) holder[hashed[s].card] = s;
  std::vector<int> rival(hashed.size(), NO_DISTANCE);
  for (const Pair& p : close) {
    const HashedSlot& slot = hashed[p.slot];
    if (p.card == slot.card || (holder[p.card] >= 0 && holder[p.card] != p.slot)) continue;
    rival[p.slot] = std::min(rival[p.slot], p.distance);
  }
  for (int s = 0; s < static_cast<int>(hashed.size()); ++s) {
    HashedSlot& slot = hashed[s];
    if (slot.card < 0 || slot.guessed || slot.card_distance > MAX_DISTANCE) continue;
    if (rival[s] >= NO_DISTANCE) continue;
    if (slot.reading == refs[slot.card].card->name) continue;
    const int need = std::max(CLOSE_BITS, (slot.card_distance + 2) / 3);
    if (rival[s] - slot.card_distance < need) slot.unsure = true;
  }
}

// A slot whose band does not lie wholly inside the frame keeps the band of its clipped crop.
RgbImage art_band(const RgbImage& frame, const Slot& slot, const RgbImage& slot_crop) {
  const PixelRect band = art_band_rect(slot, frame.width, frame.height);
  if (band.x < 0 || band.y < 0 || band.x + band.w > frame.width ||
      band.y + band.h > frame.height)
    return art_crop(slot_crop);
  return crop(frame, band.x, band.y, band.x + band.w, band.y + band.h);
}

// Whether the slot crop holds a card: its art band big enough, and with the contrast of art (an
// empty table or a flat panel has almost none). Some paintings are dark or pale all over and
// have less contrast than that; their slot still holds a card when the face around the art (the
// black frame, the name plate, the text box) shows a card's contrast.
bool holds_card(const RgbImage& slot_crop) {
  const RgbImage art = art_crop(slot_crop);
  if (art.width < MIN_ART_PIXELS || art.height < MIN_ART_PIXELS) return false;
  const auto detail = static_cast<float>(MIN_DETAIL);
  return grey_std_dev(to_grey(art)) >= detail || grey_std_dev(to_grey(slot_crop)) >= detail;
}

// The hash of the slot's art when the slot crop holds a card; `band` is the art as hashed. Whether
// it holds one is still judged on the clipped crop, so the slots that count as cards do not
// change with the finer cut.
std::optional<Hash256> art_band_hash(const RgbImage& slot_crop, const RgbImage& band) {
  if (!holds_card(slot_crop) || band.width < MIN_ART_PIXELS || band.height < MIN_ART_PIXELS)
    return std::nullopt;
  return phash(to_grey(band));
}

SlotMatch matched(SlotMatch result, const HashedSlot& slot, const Card& card) {
  double margin = slot.runner_up < NO_DISTANCE ? slot.runner_up - slot.nearest : 0.0;
  double confidence = std::clamp(margin / MARGIN_SCALE, MIN_CONFIDENCE, 1.0);
  std::string method = "phash";
  if (slot.card_distance > MAX_DISTANCE || slot.guessed) {
    method = "deduced";
    confidence = DEDUCED_CONFIDENCE;
  } else if (slot.reading == card.name) {
    method = "fused";
    confidence = std::min(confidence + FUSED_BONUS, 1.0);
  }
  result.card = card;
  result.confidence = confidence;
  result.method = method;
  return result;
}

}  // namespace

PixelRect art_band_rect(const Slot& slot, int width, int height) {
  const double x = slot.x * width, y = slot.y * height;
  const double w = slot.w * width, h = slot.h * height;
  const auto at = [](double v) { return static_cast<int>(std::lround(v)); };
  const int left = at(x + 0.08 * w), top = at(y + 0.10 * h);
  return {left, top, at(x + 0.92 * w) - left, at(y + 0.62 * h) - top};
}

std::optional<Hash256> slot_hash(const RgbImage& slot_crop) {
  return art_band_hash(slot_crop, art_crop(slot_crop));
}

std::optional<Hash256> slot_hash(const RgbImage& frame, const Slot& slot) {
  auto cut = slot_crop(frame, slot);
  if (!cut) return std::nullopt;
  return art_band_hash(*cut, art_band(frame, slot, *cut));
}

GreyImage name_plate_image(const RgbImage& slot_crop) {
  int w = slot_crop.width, h = slot_crop.height;
  RgbImage plate =
      crop(slot_crop, scaled(0.04, w), scaled(0.005, h), scaled(0.74, w), scaled(0.105, h));
  GreyImage grey = to_grey(resize_lanczos(plate, plate.width * 3, plate.height * 3));
  if (grey.data.empty()) return grey;
  double sum = 0.0;
  for (uint8_t v : grey.data) sum += v;
  int mean = static_cast<int>(sum / static_cast<double>(grey.data.size()) + 0.5);
  for (uint8_t& v : grey.data) {
    auto stretched = static_cast<float>(mean + CONTRAST * (v - mean));
    v = stretched <= 0.0f ? 0 : stretched >= 255.0f ? 255 : static_cast<uint8_t>(stretched);
  }
  return grey;
}

std::optional<std::string> read_name(const RgbImage& slot_crop,
                                     const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  OcrEngine* engine = ocr_engine();
  if (!engine) return std::nullopt;
  std::string text;
  try {
    text = joined_text(engine->read(grey_to_rgb(name_plate_image(slot_crop))).result);
  } catch (const std::exception& e) {
    warn_failed_reading(e.what());
    return std::nullopt;  // a failed reading only costs this slot its name
  } catch (...) {
    warn_failed_reading("an unknown error");
    return std::nullopt;
  }
  return best_name(stripped(to_code_points(text)), names);
}

std::string slot_image_bytes(const RgbImage& frame, const Slot& slot) {
  if (!convertible(slot, frame.width, frame.height)) return {};
  PixelRect r = slot.pixel_rect(frame.width, frame.height);
  if (r.w <= 0 || r.h <= 0) return {};
  // QImage::copy fills whatever lies outside the frame with zeros, i.e. black.
  QImage image = to_qimage(frame).copy(QRect(r.x, r.y, r.w, r.h));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG")) {
    int held = 0;
    if (repeat_gate().allow("slot png", &held))
      qCWarning(logging::vision()).nospace() << "could not encode a " << r.w << "x" << r.h
                                             << " slot image as PNG" << held_back(held).c_str();
    return {};
  }
  return bytes.toStdString();
}

std::vector<SlotMatch> identify_pack(const RgbImage& frame, const std::vector<Slot>& rects,
                                     const CardSource& catalog,
                                     const std::vector<Card>& candidates) {
  return identify_pack_with(frame, rects, catalog, candidates, CloseCalls::Unsure);
}

std::vector<SlotMatch> identify_pack_with(const RgbImage& frame, const std::vector<Slot>& rects,
                                          const CardSource& catalog,
                                          const std::vector<Card>& candidates,
                                          CloseCalls close_calls) {
  std::vector<SlotMatch> results(rects.size());
  for (size_t i = 0; i < rects.size(); ++i) {
    results[i].index = static_cast<int>(i);
    results[i].norm_rect = {rects[i].x, rects[i].y, rects[i].w, rects[i].h};
  }

  bool known_pack = !candidates.empty();
  std::vector<Card> pool = known_pack ? candidates : catalog.cards_snapshot();
  std::erase_if(pool, [](const Card& c) { return !has_reference(c); });
  // Nothing to match against: no slot is hashed or read.
  std::vector<Reference> refs = references(pool);
  if (refs.empty()) return results;
  std::vector<std::string> names;
  if (ocr_engine())
    for (const Card& c : pool) names.push_back(c.name);

  size_t considered = std::min(rects.size(), static_cast<size_t>(MAX_SLOTS));
  int held = 0;
  if (considered < rects.size() && repeat_gate().allow("too many slots", &held))
    qCWarning(logging::vision()).nospace()
        << rects.size() << " card rectangles given, more than a screen can show; those past the "
        << MAX_SLOTS << "th are left unmatched" << held_back(held).c_str();
  std::vector<HashedSlot> hashed;
  for (size_t i = 0; i < considered; ++i) {
    auto cut = slot_crop(frame, rects[i]);
    if (!cut) continue;
    auto hash = art_band_hash(*cut, art_band(frame, rects[i], *cut));
    if (!hash) continue;
    hashed.push_back(
        {.index = static_cast<int>(i), .hash = *hash, .reading = read_name(*cut, names)});
  }

  std::vector<bool> taken(refs.size(), false);
  const std::vector<Pair> close = close_pairs(hashed, refs);
  assign_greedily(close, hashed, taken, false);
  // The log named the pack, so a slot whose art cannot be matched (a pop-up over it) must hold
  // one of the cards nobody else took.
  if (known_pack) assign_greedily(leftover_pairs(hashed, refs, taken), hashed, taken, true);

  improve_by_swaps(hashed, refs);
  if (close_calls == CloseCalls::Unsure) mark_unsure(hashed, close, refs);
  for (const auto& slot : hashed) {
    if (slot.unsure)
      results[slot.index].method = "unsure";
    else if (slot.card >= 0)
      results[slot.index] = matched(results[slot.index], slot, *refs[slot.card].card);
  }
  return results;
}

}  // namespace pellwyn::vision
