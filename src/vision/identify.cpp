#include "vision/identify.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cmath>
#include <exception>

#include "core/logging.h"
#include "vision/fuzzy.h"
#include "vision/identify_p.h"
#include "vision/ocr.h"

namespace pellwyn::vision {

using namespace identify_detail;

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

void warn_failed_reading(const char* what) {
  int held = 0;
  if (repeat_gate().allow("ocr read", &held))
    qCWarning(logging::vision()).nospace()
        << "reading a name plate failed: " << what << held_back(held).c_str();
}

// A slot whose band does not lie wholly inside the frame keeps the band of its clipped crop.
RgbImage art_band(const RgbImage& frame, const Slot& slot, const RgbImage& slot_crop) {
  const PixelRect band = art_band_rect(slot, frame.width, frame.height);
  if (band.x < 0 || band.y < 0 || band.x + band.w > frame.width || band.y + band.h > frame.height)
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
  MatchMethod method = MatchMethod::Phash;
  if (slot.card_distance > MAX_DISTANCE || slot.guessed) {
    method = MatchMethod::Deduced;
    confidence = DEDUCED_CONFIDENCE;
  } else if (slot.reading == card.name) {
    method = MatchMethod::Fused;
    confidence = std::min(confidence + FUSED_BONUS, 1.0);
  }
  result.card = card;
  result.confidence = confidence;
  result.method = method;
  return result;
}

}  // namespace

namespace identify_detail {

logging::RepeatGate& repeat_gate() {
  static logging::RepeatGate gate;
  return gate;
}

std::string held_back(int held) {
  return held > 0 ? " (" + std::to_string(held) + " more not reported)" : std::string();
}

}  // namespace identify_detail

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

  assign_cards(hashed, refs, known_pack, close_calls);
  for (const auto& slot : hashed) {
    if (slot.unsure)
      results[slot.index].method = MatchMethod::Unsure;
    else if (slot.card >= 0)
      results[slot.index] = matched(results[slot.index], slot, *refs[slot.card].card);
  }
  return results;
}

}  // namespace pellwyn::vision
