#include "vision/identify.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <tuple>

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

// A card that can be matched by its art: every stored hash that parses.
struct Reference {
  const Card* card;
  std::vector<Hash256> hashes;
};

std::vector<Reference> references(const std::vector<Card>& pool) {
  std::vector<Reference> refs;
  for (const Card& card : pool) {
    Reference ref{&card, {}};
    auto add = [&](const std::string& text) {
      if (auto hash = parse_hash(text)) ref.hashes.push_back(*hash);
    };
    if (!card.art_hashes.empty())
      std::for_each(card.art_hashes.begin(), card.art_hashes.end(), add);
    else if (card.phash)
      add(*card.phash);
    if (!ref.hashes.empty()) refs.push_back(std::move(ref));
  }
  return refs;
}

int distance(const Hash256& slot, const Reference& ref) {
  int best = 257;
  for (const Hash256& h : ref.hashes) best = std::min(best, hamming(slot, h));
  return best;
}

// A slot that holds a hashable card image.
struct HashedSlot {
  int index = 0;  // position in the caller's slot list
  Hash256 hash{};
  std::optional<std::string> reading;
  std::vector<int> distances;  // to every reference card
  int card = -1;               // assigned reference card
  bool guessed = false;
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

using Pair = std::tuple<double, int, int>;  // sort key, slot, card

// Walks pairs in order, giving each slot and each card at most one partner.
void assign_greedily(std::vector<Pair> pairs, std::vector<HashedSlot>& hashed,
                     std::vector<bool>& taken, bool guessed) {
  std::sort(pairs.begin(), pairs.end());
  for (const auto& [key, s, c] : pairs) {
    if (hashed[s].card >= 0 || taken[c]) continue;
    hashed[s].card = c;
    hashed[s].guessed = guessed;
    taken[c] = true;
  }
}

// Exchanges the cards of two assigned slots whenever that lowers their summed distance, until
// no exchange helps. Each exchange lowers the total, so this ends.
void improve_by_swaps(std::vector<HashedSlot>& hashed) {
  std::vector<HashedSlot*> assigned;
  for (auto& s : hashed)
    if (s.card >= 0) assigned.push_back(&s);
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < assigned.size(); ++i) {
      for (size_t k = i + 1; k < assigned.size(); ++k) {
        HashedSlot& a = *assigned[i];
        HashedSlot& b = *assigned[k];
        int now = a.distances[a.card] + b.distances[b.card];
        int swapped = a.distances[b.card] + b.distances[a.card];
        if (swapped >= now) continue;
        std::swap(a.card, b.card);
        a.guessed = b.guessed = false;
        changed = true;
      }
    }
  }
}

SlotMatch matched(SlotMatch result, const HashedSlot& slot, const Card& card) {
  std::vector<int> sorted = slot.distances;
  std::sort(sorted.begin(), sorted.end());
  double margin = sorted.size() >= 2 ? sorted[1] - sorted[0] : 0.0;
  double confidence = std::clamp(margin / MARGIN_SCALE, MIN_CONFIDENCE, 1.0);
  std::string method = "phash";
  if (slot.distances[slot.card] > MAX_DISTANCE || slot.guessed) {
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

std::optional<Hash256> slot_hash(const RgbImage& slot_crop) {
  RgbImage art = art_crop(slot_crop);
  if (art.width < MIN_ART_PIXELS || art.height < MIN_ART_PIXELS) return std::nullopt;
  GreyImage grey = to_grey(art);
  // An empty table or a flat panel has almost no contrast; a card's art always has some.
  if (grey_std_dev(grey) < static_cast<float>(MIN_DETAIL)) return std::nullopt;
  return phash(grey);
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
  } catch (...) {
    return std::nullopt;  // a failed reading only costs this slot its name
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
  if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
    return {};
  return bytes.toStdString();
}

std::vector<SlotMatch> identify_pack(const RgbImage& frame, const std::vector<Slot>& rects,
                                     const CardSource& catalog,
                                     const std::vector<Card>& candidates) {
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
  for (const Card& c : pool) names.push_back(c.name);

  std::vector<HashedSlot> hashed;
  for (size_t i = 0; i < rects.size(); ++i) {
    auto cut = slot_crop(frame, rects[i]);
    if (!cut) continue;
    auto hash = slot_hash(*cut);
    if (!hash) continue;
    hashed.push_back({static_cast<int>(i), *hash, read_name(*cut, names), {}, -1, false});
  }

  int card_count = static_cast<int>(refs.size());
  for (auto& slot : hashed)
    for (const auto& ref : refs) slot.distances.push_back(distance(slot.hash, ref));

  std::vector<bool> taken(refs.size(), false);
  std::vector<Pair> pairs;
  for (int s = 0; s < static_cast<int>(hashed.size()); ++s) {
    for (int c = 0; c < card_count; ++c) {
      double d = hashed[s].distances[c];
      if (d > MAX_DISTANCE) continue;
      bool read = hashed[s].reading == refs[c].card->name;
      pairs.emplace_back(read ? d - OCR_BONUS : d, s, c);
    }
  }
  assign_greedily(std::move(pairs), hashed, taken, false);

  // The log named the pack, so a slot whose art cannot be matched (a pop-up over it) must hold
  // one of the cards nobody else took.
  if (known_pack) {
    std::vector<Pair> rest;
    for (int s = 0; s < static_cast<int>(hashed.size()); ++s) {
      if (hashed[s].card >= 0) continue;
      for (int c = 0; c < card_count; ++c)
        if (!taken[c]) rest.emplace_back(hashed[s].distances[c], s, c);
    }
    assign_greedily(std::move(rest), hashed, taken, true);
  }

  improve_by_swaps(hashed);
  for (const auto& slot : hashed)
    if (slot.card >= 0)
      results[slot.index] = matched(results[slot.index], slot, *refs[slot.card].card);
  return results;
}

}  // namespace pellwyn::vision
