// Edge signals, candidate card widths, column chains, and the driver that tries them all.
#include "vision/autocal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "vision/autocal_detail.h"

namespace pellwyn::vision {

namespace autocal {

int round_even(double v) { return static_cast<int>(std::nearbyint(v)); }

double percentile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  const double pos = (values.size() - 1) * q / 100.0;
  const size_t lo = static_cast<size_t>(std::floor(pos));
  // Only the two sorted values around the position are needed.
  std::nth_element(values.begin(), values.begin() + static_cast<long>(lo), values.end());
  const double below = values[lo];
  const double above =
      lo + 1 < values.size()
          ? *std::min_element(values.begin() + static_cast<long>(lo) + 1, values.end())
          : below;
  return below + (above - below) * (pos - lo);
}

Positions peaks(const Signal& sig, double floor, int min_gap) {
  // Only positions at or above the floor can be accepted, and they are all visited before any
  // below it, so the rest need no sorting.
  std::vector<int> order;
  for (size_t i = 0; i < sig.size(); ++i)
    if (sig[i] >= floor) order.push_back(static_cast<int>(i));
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return sig[a] > sig[b]; });
  // blocked[i]: some accepted position lies closer than min_gap to i.
  std::vector<char> blocked(sig.size(), 0);
  Positions out;
  for (int p : order) {
    if (sig[p] < floor) break;
    if (blocked[p]) continue;
    out.push_back(p);
    const int lo = std::max(0, p - min_gap + 1);
    const int hi = std::min(static_cast<int>(sig.size()) - 1, p + min_gap - 1);
    for (int i = lo; i <= hi; ++i) blocked[i] = 1;
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The list is ascending, so the nearest position is one of the two around the target; of two
// equally near ones the smaller wins.
std::optional<int> near(const Positions& peaks, int target, int slack) {
  auto it = std::lower_bound(peaks.begin(), peaks.end(), target);
  std::optional<int> best;
  int best_d = slack + 1;
  if (it != peaks.begin() && target - *std::prev(it) < best_d) {
    best = *std::prev(it);
    best_d = target - *best;
  }
  if (it != peaks.end() && *it - target < best_d) best = *it;
  return best;
}

std::vector<int> candidate_widths(const Positions& peaks, int lo, int hi) {
  std::vector<int> votes(static_cast<size_t>(std::max(hi, 0) / 2 + 1), 0);
  std::vector<int> first_seen;  // buckets in the order of their first vote
  for (size_t a = 0; a < peaks.size(); ++a) {
    for (size_t b = a + 1; b < peaks.size(); ++b) {
      const int gap = peaks[b] - peaks[a];
      if (gap > hi) break;
      if (gap < lo) continue;
      if (votes[gap / 2]++ == 0) first_seen.push_back(gap / 2);
    }
  }
  std::stable_sort(first_seen.begin(), first_seen.end(),
                   [&](int a, int b) { return votes[a] > votes[b]; });
  std::vector<int> out;
  for (size_t i = 0; i < first_seen.size() && i < WIDTH_CANDIDATES; ++i)
    out.push_back(2 * first_seen[i] + 1);
  return out;
}

Bands runs(const Signal& sig, double thresh, int min_len) {
  Bands out;
  const int n = static_cast<int>(sig.size());
  int start = -1;
  for (int i = 0; i <= n; ++i) {
    const bool on = i < n && sig[i] >= thresh;
    if (on && start < 0) start = i;
    if (!on && start >= 0) {
      if (i - start >= min_len) out.emplace_back(start, i);
      start = -1;
    }
  }
  return out;
}

Signal smooth(const Signal& sig, int k) {
  if (k < 2) return sig;
  const int n = static_cast<int>(sig.size());
  std::vector<double> prefix(n + 1, 0.0);
  for (int i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + sig[i];
  // Odd windows are centred; even ones reach one sample further back than forward.
  const int back = k / 2, fwd = k - 1 - back;
  Signal out(n);
  for (int i = 0; i < n; ++i) {
    const int a = std::max(0, i - back), b = std::min(n, i + fwd + 1);
    out[i] = (prefix[b] - prefix[a]) / k;
  }
  return out;
}

Bands merge_split_rows(const Bands& bands, int card_h) {
  if (bands.size() < 2) return bands;
  const int close = std::max(2, static_cast<int>(std::floor(card_h * 0.1)));
  Bands out{bands[0]};
  for (size_t i = 1; i < bands.size(); ++i) {
    auto& [prev_start, prev_end] = out.back();
    const auto [start, end] = bands[i];
    if (start - prev_end <= close && end - prev_start <= card_h * 1.35)
      prev_end = end;
    else
      out.push_back(bands[i]);
  }
  return out;
}

namespace {

struct Chain {
  Positions pos;
  double score;
};

// Every evenly spaced run of card-width pairs of edges, each with its mean edge strength.
std::vector<Chain> find_chains(const Positions& peaks, const Signal& colsig, int card_w,
                               int limit) {
  const int slack = std::max(2, card_w / 12);
  Positions lefts;
  for (int p : peaks)
    if (near(peaks, p + card_w, slack)) lefts.push_back(p);
  if (lefts.size() < 2) return {};

  std::vector<Chain> chains;
  std::set<Positions> seen;
  for (size_t a = 0; a < lefts.size(); ++a) {
    for (size_t o = a + 1; o < lefts.size(); ++o) {
      const int pitch = lefts[o] - lefts[a];
      if (pitch < card_w) continue;
      if (pitch > card_w * MAX_PITCH_RATIO) break;
      Positions chain{lefts[a]};
      for (int expect = lefts[a] + pitch; expect < limit + pitch;) {
        auto hit = near(lefts, expect, slack);
        if (!hit) break;
        chain.push_back(*hit);
        expect = *hit + pitch;
      }
      if (chain.size() < 2 || !seen.insert(chain).second) continue;
      double sum = 0;
      for (int p : chain) sum += colsig[p];
      const double score = sum / static_cast<double>(chain.size());
      chains.push_back({std::move(chain), score});
    }
  }
  return chains;
}

std::vector<Positions> best_chains(std::vector<Chain> chains, int enough) {
  auto length = [enough](const Chain& c) {
    return enough > 0 ? std::min(c.pos.size(), static_cast<size_t>(enough)) : c.pos.size();
  };
  std::stable_sort(chains.begin(), chains.end(), [&](const Chain& x, const Chain& y) {
    if (length(x) != length(y)) return length(x) > length(y);
    return x.score > y.score;
  });
  std::vector<Positions> out;
  for (size_t i = 0; i < chains.size() && i < COLUMN_CHAINS; ++i) out.push_back(chains[i].pos);
  return out;
}

}  // namespace

std::vector<Positions> column_chains(const Positions& peaks, const Signal& colsig, int card_w,
                                     int limit, int enough) {
  return best_chains(find_chains(peaks, colsig, card_w, limit), enough);
}

std::vector<Positions> column_chains_for_pack(const Positions& peaks, const Signal& colsig,
                                              int card_w, int limit, int expected) {
  const std::vector<Chain> found = find_chains(peaks, colsig, card_w, limit);
  std::vector<Positions> out = best_chains(found, 0);
  for (Positions& chain : best_chains(found, expected))
    if (std::find(out.begin(), out.end(), chain) == out.end()) out.push_back(std::move(chain));
  return out;
}

Positions lattice(int anchor, int pitch, int span, int size) {
  Positions out;
  if (pitch <= 0) return out;
  int pos = anchor;
  while (pos - pitch >= 0) pos -= pitch;
  for (; pos + span <= size; pos += pitch) out.push_back(pos);
  return out;
}

}  // namespace autocal

namespace {

using namespace autocal;

// The largest card width a two-pixel bucket can propose, and the height it implies: a working
// frame so tall that even this card is under MIN_CARD_H of it (or so short that the smallest
// card is over MAX_CARD_H) can never give a reading, so it is refused before any pixel work.
constexpr int WIDEST = 2 * (WORK_WIDTH * 18 / 100 / 2) + 1;
constexpr int NARROWEST = 2 * (WORK_WIDTH * 45 / 1000 / 2) + 1;

bool valid(const RgbImage& frame) {
  return frame.width > 0 && frame.height > 0 &&
         frame.data.size() >= static_cast<size_t>(frame.width) * frame.height * 3;
}

Positions edge_peaks(const Signal& sig) { return peaks(sig, percentile(sig, 88), 3); }

// Readings refined at most this many times per frame: the lattice's ranking is only a guide, and
// each refinement reads the full frame.
constexpr int MAX_REFINED = 4;

// The placements of every width and column chain, those the lattice is sure of first, each in
// order of its margin, and the first whose refinement confirms it. The lattice's own choice can
// fail where the full frame's border bands do not: lines of the background that frame an empty
// cell, a card's side lost against a dark background, the inner lines of the cards' frames
// outranking their outer borders, or a small pack's columns outnumbered by longer runs of
// background edges.
std::optional<std::vector<RefinedRect>> refine_best(const RgbImage& frame, const Borders& borders,
                                                    const Positions& all, const Signal& colsig,
                                                    const std::vector<int>& widths, int expected,
                                                    int h, int top) {
  struct Candidate {
    bool sure;
    Placement placement;
  };
  std::vector<Candidate> candidates;
  for (int w : widths) {
    for (const Positions& chain : column_chains_for_pack(all, colsig, w, WORK_WIDTH, expected)) {
      Placements placed = place_cards(borders, w, chain, expected, WORK_WIDTH, h);
      if (placed.written) candidates.push_back({true, std::move(*placed.written)});
      if (placed.lenient) candidates.push_back({false, std::move(*placed.lenient)});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) {
                     if (a.sure != b.sure) return a.sure;
                     if (!a.sure) {
                       // Those whose cards at least all outscore the empty cells first; then,
                       // as lattices of one pack differ mostly in which lines they took for the
                       // cards' sides, the widest cards: the outer borders enclose the rest.
                       const bool a_ranked = a.placement.margin >= 0;
                       if (a_ranked != (b.placement.margin >= 0)) return a_ranked;
                       if (a.placement.card_w != b.placement.card_w)
                         return a.placement.card_w > b.placement.card_w;
                     }
                     return a.placement.margin > b.placement.margin;
                   });
  std::vector<Reading> tried;
  for (const Candidate& c : candidates) {
    if (static_cast<int>(tried.size()) >= MAX_REFINED) break;
    auto reading = snap_reading(borders, c.placement, expected, WORK_WIDTH);
    if (!reading) continue;
    const bool again = std::any_of(tried.begin(), tried.end(), [&](const Reading& t) {
      return std::equal(t.rects.begin(), t.rects.end(), reading->rects.begin(),
                        reading->rects.end(), [](const Rect& a, const Rect& b) {
                          return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
                        });
    });
    if (again) continue;
    bool more_cards = false;
    if (auto refined = refine(frame, *reading, h, top, &more_cards)) return refined;
    // Cards found where the pack that was asked for would end: no other reading can be the
    // pack either.
    if (more_cards) return std::nullopt;
    tried.push_back(std::move(*reading));
  }
  // No reading shows black border bands: the same readings, for black borders on a scene as dark
  // as themselves (read by their inner sides, so a black border is still what is looked for),
  // then for light borders.
  for (const BandModel model : {BandModel::Inner, BandModel::Light}) {
    for (const Reading& reading : tried) {
      bool more_cards = false;
      if (auto refined = refine(frame, reading, h, top, &more_cards, model)) return refined;
      if (more_cards) return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<Slot>> detect_slots(const RgbImage& frame, int expected) {
  return detect_slots_with(frame, expected, DetectSteps::Refined);
}

std::optional<std::vector<Slot>> detect_slots_with(const RgbImage& frame, int expected,
                                                   DetectSteps steps) {
  if (expected < 2 || frame.width < 320 || frame.height < 240 || !valid(frame)) return std::nullopt;
  const int h = std::max(1, round_even(static_cast<double>(frame.height) * WORK_WIDTH /
                                       static_cast<double>(frame.width)));
  if (NARROWEST * CARD_ASPECT > h * MAX_CARD_H || WIDEST * CARD_ASPECT < h * MIN_CARD_H)
    return std::nullopt;
  const int top = static_cast<int>(std::floor(h * TOP_MARGIN));
  const int bottom = static_cast<int>(std::floor(h * (1 - BOTTOM_MARGIN)));
  if (bottom - top < 40) return std::nullopt;

  // Only the measured band of the working frame is ever read.
  const GreyImage band = resize_bilinear_grey_rows(frame, WORK_WIDTH, h, top, bottom);
  const int H = bottom - top;
  const Borders borders(band.data.data(), H);

  const Signal colsig = borders.gx_column_means(0, H);
  const Positions all = edge_peaks(colsig);
  if (all.size() < 2) return std::nullopt;
  const Positions upper = edge_peaks(borders.gx_column_means(0, static_cast<int>(H * PACK_BAND)));

  const int lo = static_cast<int>(std::floor(WORK_WIDTH * MIN_CARD_W));
  const int hi = static_cast<int>(std::floor(WORK_WIDTH * MAX_CARD_W));
  std::vector<int> widths;
  for (const auto& list : {candidate_widths(all, lo, hi), candidate_widths(upper, lo, hi)})
    for (int w : list)
      if (std::find(widths.begin(), widths.end(), w) == widths.end()) widths.push_back(w);
  if (widths.size() > MAX_WIDTHS) widths.resize(MAX_WIDTHS);

  if (steps == DetectSteps::LatticeOnly) {
    std::optional<Reading> best;
    for (int w : widths) {
      for (const Positions& chain : column_chains(all, colsig, w, WORK_WIDTH)) {
        auto reading = read_cards(borders, w, chain, expected, WORK_WIDTH, h);
        if (reading && (!best || reading->margin > best->margin)) best = std::move(reading);
      }
    }
    if (!best) return std::nullopt;
    std::vector<Slot> slots;
    for (const Rect& r : best->rects)
      slots.push_back({static_cast<double>(r.x) / WORK_WIDTH, static_cast<double>(top + r.y) / h,
                       static_cast<double>(r.w) / WORK_WIDTH, static_cast<double>(r.h) / h});
    return slots;
  }

  const auto refined = refine_best(frame, borders, all, colsig, widths, expected, h, top);
  if (!refined) return std::nullopt;
  std::vector<Slot> slots;
  const double fw = frame.width, fh = frame.height;
  for (const RefinedRect& r : *refined) slots.push_back({r.x / fw, r.y / fh, r.w / fw, r.h / fh});
  return slots;
}

std::vector<float> motion_thumbnail(const RgbImage& frame) {
  std::vector<float> out(static_cast<size_t>(THUMB_W) * THUMB_H, 0.0f);
  if (!valid(frame)) return out;
  const GreyImage small = resize_bilinear_grey(frame, THUMB_W, THUMB_H);
  for (size_t i = 0; i < out.size() && i < small.data.size(); ++i) out[i] = small.data[i];
  return out;
}

double thumbnail_difference(const std::vector<float>& a, const std::vector<float>& b) {
  const size_t n = std::min(a.size(), b.size());
  if (n == 0) return 0;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += std::abs(a[i] - b[i]);
  return sum / static_cast<double>(n);
}

}  // namespace pellwyn::vision
