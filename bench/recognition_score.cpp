// Scores card recognition, from frame to named card, over a fixed set of generated draft screens
// whose true card rectangles and card art are known: for each frame the number of cards found,
// each edge's error as a fraction of the card width, and each card's identification (right,
// wrong, none) with its confidence, both with the pack's cards known and against a catalog.
// Prints a table per layout and resolution, the refusal scenes, and a summary line.
//
//   recognition_score [--lattice-only] [--true-rects] [--seeds N] [--frames] [--only KIND]
//
// --lattice-only scores the detector without its edge refinement and extra refusal checks, and
// identification without its "unsure" answer for near ties, so that the gain stays visible.
// --true-rects identifies the cards in their true rectangles instead of the detected ones.
// --seeds N runs the refusal scenes over seeds 1..N (10 by default). --frames prints one line
// per frame as well. --only KIND scores one kind of frame (as the tables name it: plain, gold,
// dark scene, ...) and only the refusal scenes drawn in that look.
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/frame_gen.h"
#include "vision/autocal.h"
#include "vision/identify.h"
#include "vision/ocr.h"
#include "vision/phash.h"

namespace {

using namespace pellwyn;
namespace gen = pellwyn::testgen;
using gen::Layout;
using gen::Scene;

struct Resolution {
  const char* name;
  int width, height;
};
// The position of an entry feeds the seeds in frame_set(), so inserting or reordering entries
// changes the generated screens, and scores from before and after can't be compared. FrameCase
// keeps pointers into this array.
const Resolution RESOLUTIONS[] = {{"1280x720", 1280, 720},
                                  {"1920x1080", 1920, 1080},
                                  {"2560x1440", 2560, 1440},
                                  {"1920x1200", 1920, 1200},
                                  {"1024x768", 1024, 768}};

enum class Variant {
  Plain,
  Busy,
  PopupOverArt,
  Twins,
  DarkLight,
  Silver,
  Gold,
  Borderless,
  DarkScene,
  Shadow,
  Glow
};
// These texts do three jobs: they are the values --only is compared with, the keys of the per-kind
// table and the labels of the per-frame lines. They must stay distinct, or two kinds would be
// added into one row.
const char* variant_name(Variant v) {
  switch (v) {
    case Variant::Silver:
      return "silver";
    case Variant::Gold:
      return "gold";
    case Variant::Borderless:
      return "borderless";
    case Variant::DarkScene:
      return "dark scene";
    case Variant::Shadow:
      return "shadow";
    case Variant::Glow:
      return "glow";
    case Variant::Plain:
      return "plain";
    case Variant::Busy:
      return "busy";
    case Variant::PopupOverArt:
      return "popup";
    case Variant::Twins:
      return "twins";
    case Variant::DarkLight:
      return "dark/light";
  }
  return "?";
}

struct Options {
  bool lattice_only = false;
  bool per_frame = false;
  bool true_rects = false;
  int seeds = 10;
  // Compared exactly with variant_name() and not checked when the arguments are read: a misspelt
  // kind selects no frames and gives tables without scores.
  std::string only;  // one kind of frame and its refusal scenes, or every kind when empty
};

// A card of the generated catalog: its art and the reference hash the catalog would hold, taken
// from a full-size card face the way reference images are hashed.
Card reference_card(const std::string& name, const QImage& art, uint32_t seed) {
  // The face is drawn from the same art as the card on the screen but at 488 x 680, so a match has
  // to survive the change of size and whatever the scene does to the card.
  const QImage face = gen::draw_card(QSize(488, 680), &art, seed);
  Card card{.name = name};
  card.art_hashes = {vision::to_hex(vision::art_hash(vision::from_qimage(face)))};
  card.phash = card.art_hashes.front();
  return card;
}

QImage art_for(uint32_t seed, gen::Tone tone = gen::Tone::Normal) {
  return gen::draw_art(QSize(409, 353), seed, tone);
}

// Cards of other sets' art that never appear on screen, shared by every catalog look-up.
const std::vector<Card>& distractors() {
  // Kept after the first call, since drawing and hashing 40 faces for every frame would be waste.
  // The seeds 90000 to 90039 lie below those of the pack cards, which start at 100100 (frame seed
  // 1001, card 0), so no distractor shares a seed with a card on screen.
  static const std::vector<Card> cards = [] {
    std::vector<Card> out;
    for (uint32_t i = 0; i < 40; ++i)
      out.push_back(reference_card("Other " + std::to_string(i), art_for(90000 + i), 90000 + i));
    return out;
  }();
  return cards;
}

// Hides a card's art behind a pop-up, leaving its border in sight.
void cover_art(gen::DraftFrame& f, int card) {
  // at() throws for a card the frame does not have. The cover leaves 5% of the width free on each
  // side and spans the height from 8% to 66%, so the outline the detector looks for stays visible
  // while the art is gone.
  const QRectF c = f.cards.at(static_cast<size_t>(card));
  const QRectF r(c.left() + c.width() * 0.05, c.top() + c.height() * 0.08, c.width() * 0.9,
                 c.height() * 0.58);
  QPainter p(&f.image);
  QLinearGradient shade(r.topLeft(), r.topRight());
  shade.setColorAt(0, Qt::black);
  shade.setColorAt(1, Qt::white);
  p.fillRect(r, shade);
  // The painter has to let go of the image before it is converted. The conversion is needed
  // because the detector and the identification read f.frame, not f.image; without it the pop-up
  // would have no effect on the score.
  p.end();
  f.frame = vision::from_qimage(f.image);
}

// The screen's look for the kinds that change it rather than the cards' art: the cards' border
// colour (a pack holds the odd borderless printing among ordinary cards), a near-black scene, and
// a soft shadow or a light glow under every card, a few pixels wide at 1080p.
void apply_look(gen::FrameSpec& want, Variant v) {
  // The smaller ratio wins, so a screen of another shape does not get too wide a shadow: 1920x1200
  // gives min(1, 1.11) = 1, and 1024x768 gives min(0.53, 0.71) = 0.53, which turns 4 pixels into
  // about 2.1.
  const double scale = std::min(want.width / 1920.0, want.height / 1080.0);
  switch (v) {
    case Variant::Silver:
      want.borders.assign(static_cast<size_t>(want.cards), gen::Border::Silver);
      break;
    case Variant::Gold:
      want.borders.assign(static_cast<size_t>(want.cards), gen::Border::Gold);
      break;
    case Variant::Borderless:
      // Cards 1, 5, 9 and 13 are borderless, so a 15-card pack has four of them and a 5-card pack
      // one. The list needs one entry per card, which is why want.cards must be set before this
      // function is called.
      for (int i = 0; i < want.cards; ++i)
        want.borders.push_back(i % 4 == 1 ? gen::Border::Borderless : gen::Border::Black);
      break;
    case Variant::DarkScene:
      want.brightness = 0.12;
      break;
    case Variant::Shadow:
      want.shadow = gen::Shadow{4 * scale, 2 * scale, 1 * scale, 2 * scale, QColor(0, 0, 0, 235)};
      break;
    case Variant::Glow:
      want.shadow = gen::Shadow{4 * scale, 2 * scale, 0, 0, QColor(255, 214, 140, 200)};
      break;
    // The remaining kinds differ in the art, the background or a pop-up, which score_frame() sets
    // up itself.
    default:
      break;
  }
}

// Holds sums, extremes and counts, never averages, so that add() can merge frames of different
// pack sizes without distorting the result; the means are worked out only when a row is printed.
struct Tally {
  int frames = 0, found = 0, wrong_count = 0;
  double edge_sum = 0, edge_worst = 0;
  // Sides are in the order left, right, top, bottom, as the printed columns name them.
  double side_sum[4] = {}, side_worst[4] = {};
  int edges = 0;  // cards whose edges were measured
  // Identification with the pack known, then against the catalog.
  int right[2] = {}, wrong[2] = {}, none[2] = {}, unsure[2] = {};
  // The starting values lie outside the range of a confidence, so the first real one replaces them
  // through max or min. conf_text() recognises those left untouched and prints a dash.
  double worst_wrong_conf[2] = {-1, -1};
  double least_right_conf[2] = {2, 2};
  int hidden = 0, hidden_right = 0;  // cards whose art a pop-up hides (pack known)

  void add(const Tally& o) {
    frames += o.frames, found += o.found, wrong_count += o.wrong_count;
    edge_sum += o.edge_sum, edge_worst = std::max(edge_worst, o.edge_worst), edges += o.edges;
    for (int k = 0; k < 4; ++k)
      side_sum[k] += o.side_sum[k], side_worst[k] = std::max(side_worst[k], o.side_worst[k]);
    for (int m = 0; m < 2; ++m) {
      right[m] += o.right[m], wrong[m] += o.wrong[m], none[m] += o.none[m];
      unsure[m] += o.unsure[m];
      worst_wrong_conf[m] = std::max(worst_wrong_conf[m], o.worst_wrong_conf[m]);
      least_right_conf[m] = std::min(least_right_conf[m], o.least_right_conf[m]);
    }
    hidden += o.hidden, hidden_right += o.hidden_right;
  }
};

struct FrameCase {
  Layout layout;
  const Resolution* res;
  int cards;
  Variant variant;
  uint32_t seed;
};

// Match i is held against pack[i], so the rectangles must come in the order in which the cards
// were drawn. The same rectangles are identified twice, and the results go to index 0 or 1 of the
// tally's arrays.
void score_identification(const gen::DraftFrame& f, const std::vector<vision::Slot>& rects,
                          const std::vector<Card>& pack, const std::vector<Card>& catalog,
                          std::optional<int> hidden, bool lattice_only, Tally& t) {
  // Mode 0 passes the pack with an empty catalog, mode 1 the full catalog with no pack, so neither
  // can borrow knowledge from the other.
  vision::CardList everything(catalog);
  vision::CardList nothing;
  const auto calls = lattice_only ? vision::CloseCalls::Assign : vision::CloseCalls::Unsure;
  for (int mode = 0; mode < 2; ++mode) {
    const auto matches = mode == 0
                             ? vision::identify_pack_with(f.frame, rects, nothing, pack, calls)
                             : vision::identify_pack_with(f.frame, rects, everything, {}, calls);
    for (size_t i = 0; i < matches.size() && i < pack.size(); ++i) {
      const SlotMatch& m = matches[i];
      const bool is_hidden = hidden && static_cast<int>(i) == *hidden;
      // The covered card counts only when the pack is known, where the other cards can leave its
      // name as the one remaining. Against the catalog it is skipped altogether, so it weighs on
      // neither right nor wrong.
      if (is_hidden && mode == 0) {
        ++t.hidden;
        t.hidden_right += m.card && m.card->name == pack[i].name;
      }
      if (is_hidden) continue;  // scored on its own: only elimination can name it
      if (!m.card) {
        ++t.none[mode];
        // Unsure answers are a part of none, not a further class: right, wrong and none alone add
        // up to the cards scored.
        t.unsure[mode] += m.method == MatchMethod::Unsure;
      } else if (m.card->name == pack[i].name) {
        ++t.right[mode];
        t.least_right_conf[mode] = std::min(t.least_right_conf[mode], m.confidence);
      } else {
        // Names decide, not looks: "Reprint of X" chosen for X is wrong, however close the two
        // pictures are.
        ++t.wrong[mode];
        t.worst_wrong_conf[mode] = std::max(t.worst_wrong_conf[mode], m.confidence);
      }
    }
  }
}

Tally score_frame(const FrameCase& c, const Options& opt) {
  gen::FrameSpec want;
  want.width = c.res->width;
  want.height = c.res->height;
  want.layout = c.layout;
  want.cards = c.cards;
  want.seed = c.seed;
  want.busy = c.variant == Variant::Busy;
  apply_look(want, c.variant);
  std::vector<Card> pack;
  for (int i = 0; i < c.cards; ++i) {
    // A pack has at most 15 cards, so frames with different seeds never share an art seed: frame
    // 1015 uses 101500 to 101514.
    const uint32_t art_seed = c.seed * 100 + static_cast<uint32_t>(i);
    QImage art;
    // Cards 1, 4, 7, 10 and 13 repeat the art of the card before them. Card 0 never does, so
    // want.art is not empty when back() is read; the push below has to come after this.
    if (c.variant == Variant::Twins && i % 3 == 1)
      art = gen::reprint(want.art.back(), art_seed);  // the card before it, reprinted
    else if (c.variant == Variant::DarkLight)
      art = art_for(art_seed, i % 2 ? gen::Tone::Light : gen::Tone::Dark);
    else
      art = art_for(art_seed);
    want.art.push_back(art);
    pack.push_back(
        reference_card("Card " + std::to_string(c.seed) + "-" + std::to_string(i), art, art_seed));
  }
  gen::DraftFrame f = gen::draw_draft_frame(want);
  std::optional<int> hidden;
  if (c.variant == Variant::PopupOverArt && c.cards >= 2) {
    // The middle card: index 7 of 15, or 3 of 6. It has neighbours on screen from which the rest
    // of the pack can be named.
    hidden = c.cards / 2;
    cover_art(f, *hidden);
  }
  // The catalog: this pack, reprints of its first cards that are not on screen, and other art.
  std::vector<Card> catalog = pack;
  // These near copies make the catalog pass harder than the known pack: it has to prefer the
  // printing on screen to its reprint. Packs of one or two cards get only as many reprints as they
  // have cards.
  for (int i = 0; i < std::min(3, c.cards); ++i)
    catalog.push_back(reference_card("Reprint of " + pack[i].name,
                                     gen::reprint(want.art[i], c.seed * 7 + i), c.seed * 7 + i));
  catalog.insert(catalog.end(), distractors().begin(), distractors().end());

  Tally t;
  t.frames = 1;
  const auto steps =
      opt.lattice_only ? vision::DetectSteps::LatticeOnly : vision::DetectSteps::Refined;
  const auto rects =
      opt.true_rects ? std::optional(f.truth) : vision::detect_slots_with(f.frame, c.cards, steps);
  // Three outcomes are kept apart: the right number of rectangles is found and gets measured,
  // another number is a wrong count, and no result at all is a refusal, which leaves both counters
  // at 0. Errors are measured only in the first case, as rectangles and cards are paired by index.
  if (rects && rects->size() == static_cast<size_t>(c.cards)) {
    t.found = 1;
    const auto e = gen::edge_errors_by_side(*rects, f.cards, c.res->width, c.res->height);
    t.edges = c.cards;
    for (int k = 0; k < 4; ++k) {
      // The mean is turned back into a sum over cards, so that large packs weigh more once frames
      // are merged. 15 cards at 1% and 5 cards at 3% add 0.15 each, and 0.30 / 20 gives 1.5%, not
      // 2%.
      t.side_sum[k] = e.side[k].mean * c.cards;
      t.side_worst[k] = e.side[k].worst;
      // Divided by the four sides, so edge_sum over the number of cards is the mean error of a
      // single edge.
      t.edge_sum += t.side_sum[k] / 4;
      t.edge_worst = std::max(t.edge_worst, e.side[k].worst);
    }
    score_identification(f, *rects, pack, catalog, hidden, opt.lattice_only, t);
  } else if (rects) {
    t.wrong_count = 1;
  }
  if (opt.per_frame) {
    std::printf("  %-6s %-9s %2d %-10s seed %-5u %s", c.layout == Layout::Tight ? "tight" : "roomy",
                c.res->name, c.cards, variant_name(c.variant), c.seed,
                t.found ? "found"
                : rects ? "WRONG COUNT"
                        : "refused");
    if (t.found)
      std::printf("  edge mean %.2f%% worst %.2f%% (L %.2f R %.2f T %.2f B %.2f)  id %d/%d/%d",
                  100 * t.edge_sum / t.edges, 100 * t.edge_worst, 100 * t.side_worst[0],
                  100 * t.side_worst[1], 100 * t.side_worst[2], 100 * t.side_worst[3], t.right[0],
                  t.wrong[0], t.none[0]);
    if (t.found) {  // mean signed distance per side, positive where the box lies outside the card
      double out[4] = {};
      for (size_t i = 0; i < rects->size(); ++i) {
        const vision::Slot& s = (*rects)[i];
        const QRectF& r = f.cards[i];
        // Slots are fractions of the frame, whereas the true rectangles are in pixels, so the slot
        // is scaled up before the two are compared.
        const double x = s.x * c.res->width, y = s.y * c.res->height;
        // Each difference is positive when the box reaches beyond the card: a card starting at 100
        // with a box starting at 98 gives +2 on the left. The top and bottom are divided by the
        // card's width as well, so that all four figures share one unit.
        const double d[4] = {r.left() - x, x + s.w * c.res->width - r.right(), r.top() - y,
                             y + s.h * c.res->height - r.bottom()};
        for (int k = 0; k < 4; ++k) out[k] += d[k] / r.width() / static_cast<double>(c.cards);
      }
      std::printf("  outside L %+.2f R %+.2f T %+.2f B %+.2f", 100 * out[0], 100 * out[1],
                  100 * out[2], 100 * out[3]);
    }
    std::printf("\n");
  }
  return t;
}

// `least` tells which untouched starting value to look for: 2 for the least right confidence, -1
// for the greatest wrong one. Both become "-", so a row without such a card doesn't show a made-up
// number.
std::string conf_text(double v, bool least) {
  if (least ? v > 1.5 : v < 0) return "-";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

void print_header() {
  std::printf("%-16s %6s %6s %7s %7s  %5s %5s %5s %5s  %-14s %-5s %-5s  %-14s %-5s\n", "layout/res",
              "frames", "found", "mean%", "worst%", "L%", "R%", "T%", "B%", "pack r/w/none",
              "minOK", "maxW", "catalog r/w/n", "maxW");
}

void print_row(const std::string& name, const Tally& t) {
  auto pct = [](double v) { return 100 * v; };
  // With no frame found there are no measured cards; dividing by 1 then prints 0.00 instead of a
  // failed division.
  const double n = std::max(t.edges, 1);
  char pack[32], cat[32];
  std::snprintf(pack, sizeof pack, "%d/%d/%d", t.right[0], t.wrong[0], t.none[0]);
  std::snprintf(cat, sizeof cat, "%d/%d/%d", t.right[1], t.wrong[1], t.none[1]);
  std::printf("%-16s %6d %6d %7.2f %7.2f  %5.1f %5.1f %5.1f %5.1f  %-14s %-5s %-5s  %-14s %-5s\n",
              name.c_str(), t.frames, t.found, pct(t.edge_sum / n), pct(t.edge_worst),
              pct(t.side_worst[0]), pct(t.side_worst[1]), pct(t.side_worst[2]),
              pct(t.side_worst[3]), pack, conf_text(t.least_right_conf[0], true).c_str(),
              conf_text(t.worst_wrong_conf[0], false).c_str(), cat,
              conf_text(t.worst_wrong_conf[1], false).c_str());
}

// Gives 42 frames for each layout and resolution, 420 in all. The seed is built from the
// resolution, the layout, the kind and the number of cards, so the same case is drawn from the
// same seed in every run.
std::vector<FrameCase> frame_set() {
  std::vector<FrameCase> out;
  uint32_t r = 0;
  for (const Resolution& res : RESOLUTIONS) {
    ++r;
    for (Layout layout : {Layout::Tight, Layout::Roomy}) {
      // The roomy layout starts 500 above the tight one. The plain to dark/light kinds use offsets
      // up to 415, so the two layouts of a resolution do not overlap.
      const uint32_t base = r * 1000 + (layout == Layout::Tight ? 0 : 500);
      for (int n = 15; n >= 1; --n)
        out.push_back({layout, &res, n, Variant::Plain, base + static_cast<uint32_t>(n)});
      for (int n : {15, 8, 3}) out.push_back({layout, &res, n, Variant::Busy, base + 100 + n});
      for (int n : {15, 6}) out.push_back({layout, &res, n, Variant::PopupOverArt, base + 200 + n});
      for (int n : {15, 5}) out.push_back({layout, &res, n, Variant::Twins, base + 300 + n});
      for (int n : {15, 7}) out.push_back({layout, &res, n, Variant::DarkLight, base + 400 + n});
      uint32_t kind = 0;
      for (Variant v : {Variant::Silver, Variant::Gold, Variant::Borderless, Variant::DarkScene,
                        Variant::Shadow, Variant::Glow}) {
        // Each look moves on by 1000: for the tight layout at 1280x720, silver starts at 11000 and
        // gold at 12000, and n is added to that.
        const uint32_t seeds = base + 10000 + 1000 * kind++;
        for (int n : {15, 13, 5}) out.push_back({layout, &res, n, v, seeds + n});
      }
    }
  }
  return out;
}

struct Refusal {
  const char* name;
  Layout layout;
  Scene scene;
  int shown, asked;
  Variant look = Variant::Plain;
};
// No row has a right answer: either the scene is not an ordinary pack, or the number asked for
// differs from the number shown. That is why any result counts against the detector. A new row
// with Scene::Pack must keep shown and asked different.
const Refusal REFUSALS[] = {
    {"no cards", Layout::Tight, Scene::Empty, 0, 15},
    {"deck list", Layout::Tight, Scene::DeckList, 0, 15},
    {"pack below top quarter", Layout::Tight, Scene::LowPack, 15, 15},
    {"tight 15, 8 asked", Layout::Tight, Scene::Pack, 15, 8},
    {"tight 15, 14 asked", Layout::Tight, Scene::Pack, 15, 14},
    {"tight 14, 15 asked", Layout::Tight, Scene::Pack, 14, 15},
    {"tight 3, 2 asked", Layout::Tight, Scene::Pack, 3, 2},
    {"tight 3, 4 asked", Layout::Tight, Scene::Pack, 3, 4},
    {"roomy 15, 10 asked", Layout::Roomy, Scene::Pack, 15, 10},
    {"roomy 15, 14 asked", Layout::Roomy, Scene::Pack, 15, 14},
    {"roomy 3, 2 asked", Layout::Roomy, Scene::Pack, 3, 2},
    {"roomy 9, 8 asked", Layout::Roomy, Scene::Pack, 9, 8},
    {"tight 9, 8 asked", Layout::Tight, Scene::Pack, 9, 8},
    {"tight 8, 7 asked", Layout::Tight, Scene::Pack, 8, 7},
    {"dark: no cards", Layout::Tight, Scene::Empty, 0, 15, Variant::DarkScene},
    {"dark: deck list", Layout::Tight, Scene::DeckList, 0, 15, Variant::DarkScene},
    {"dark: tight 15, 14 asked", Layout::Tight, Scene::Pack, 15, 14, Variant::DarkScene},
    {"dark: roomy 9, 8 asked", Layout::Roomy, Scene::Pack, 9, 8, Variant::DarkScene},
    {"silver: tight 15, 14 asked", Layout::Tight, Scene::Pack, 15, 14, Variant::Silver},
    {"gold: tight 14, 15 asked", Layout::Tight, Scene::Pack, 14, 15, Variant::Gold},
    {"gold: roomy 3, 2 asked", Layout::Roomy, Scene::Pack, 3, 2, Variant::Gold},
    {"borderless: tight 9, 8", Layout::Tight, Scene::Pack, 9, 8, Variant::Borderless},
    {"shadow: tight 15, 14 asked", Layout::Tight, Scene::Pack, 15, 14, Variant::Shadow},
    {"glow: roomy 9, 8 asked", Layout::Roomy, Scene::Pack, 9, 8, Variant::Glow},
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    // An option that takes a value matches only when another argument follows, so a trailing
    // --seeds or --only ends in the usage text and status 2, like an unknown option.
    if (!std::strcmp(argv[i], "--lattice-only")) {
      opt.lattice_only = true;
    } else if (!std::strcmp(argv[i], "--true-rects")) {
      opt.true_rects = true;
    } else if (!std::strcmp(argv[i], "--frames")) {
      opt.per_frame = true;
    } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
      opt.only = argv[++i];
    } else if (!std::strcmp(argv[i], "--seeds") && i + 1 < argc) {
      // atoi gives 0 for text that is not a number; raising it to 1 keeps at least one seed in the
      // refusal scenes.
      opt.seeds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(
          stderr,
          "usage: recognition_score [--lattice-only] [--true-rects] [--seeds N] [--frames] "
          "[--only KIND]\n");
      return 2;
    }
  }
  vision::set_ocr_loader([] { return nullptr; });
  const auto started = std::chrono::steady_clock::now();

  std::printf("Recognition over generated frames (%s)\n",
              opt.lattice_only ? "lattice only" : "refined");
  std::printf(
      "edges: error as %% of the card width (mean over edges, worst edge, worst per side);\n"
      "identification: right/wrong/none, least confidence of a right card, most of a wrong "
      "one\n\n");
  // The maps sort by key, so the rows come out in alphabetical order, roomy before tight and
  // 1024x768 first, not in the order of RESOLUTIONS.
  std::map<std::string, Tally> rows;
  std::map<std::string, Tally> by_variant;
  Tally total;
  int one_card_refused = 0, one_card_frames = 0;
  for (const FrameCase& c : frame_set()) {
    if (!opt.only.empty() && opt.only != variant_name(c.variant)) continue;
    const Tally t = score_frame(c, opt);
    if (c.cards == 1) {  // a single card is never measured: there is no spacing to find
      ++one_card_frames;
      // A refusal is neither a find nor a wrong count. The frame then skips the tables and the
      // total, so the "all" row covers at most 410 of the 420 frames. With --true-rects the
      // rectangle is handed over and nothing is refused.
      one_card_refused += !t.found && !t.wrong_count;
      continue;
    }
    const std::string key =
        std::string(c.layout == Layout::Tight ? "tight " : "roomy ") + c.res->name;
    rows[key].add(t);
    by_variant[variant_name(c.variant)].add(t);
    total.add(t);
  }
  print_header();
  for (const auto& [name, t] : rows) print_row(name, t);
  std::printf("\n");
  for (const auto& [name, t] : by_variant) print_row(name, t);
  std::printf("\n");
  print_row("all", total);
  std::printf("one-card packs: %d of %d refused (a pack is found by the spacing of its cards)\n",
              one_card_refused, one_card_frames);
  std::printf("cards behind a pop-up, pack known: %d of %d named by elimination\n",
              total.hidden_right, total.hidden);

  std::printf("\nRefusal scenes, 1920x1080, seeds 1-%d: wrong acceptances\n", opt.seeds);
  int wrong_acceptances = 0;
  const auto steps =
      opt.lattice_only ? vision::DetectSteps::LatticeOnly : vision::DetectSteps::Refined;
  for (const Refusal& r : REFUSALS) {
    if (!opt.only.empty() && opt.only != variant_name(r.look)) continue;
    int accepted = 0, right_when_asked_right = 0;
    for (int seed = 1; seed <= opt.seeds; ++seed) {
      // Width and height keep their defaults here, while the heading states 1920x1080 as fixed
      // text; a change of the defaults would also change the scale that apply_look() works out.
      gen::FrameSpec want;
      want.layout = r.layout;
      want.scene = r.scene;
      want.cards = r.shown;
      want.seed = static_cast<uint32_t>(seed);
      apply_look(want, r.look);
      const auto f = gen::draw_draft_frame(want);
      // Asks only whether there was an answer; how many rectangles it holds makes no difference.
      accepted += vision::detect_slots_with(f.frame, r.asked, steps).has_value();
      if (r.scene == Scene::Pack) {
        // The control for the row: the same frame is asked for the number it does show. If that
        // fails too, the refusal says little, because the screen could not be read in the first
        // place. The sizes are compared before the edges, which pair rectangle with card.
        const auto ok = vision::detect_slots_with(f.frame, r.shown, steps);
        right_when_asked_right +=
            ok && ok->size() == f.cards.size() &&
            gen::edge_error(*ok, f.cards, want.width, want.height).worst < 0.02;
      }
    }
    wrong_acceptances += accepted;
    std::printf("  %-28s %2d of %d accepted", r.name, accepted, opt.seeds);
    if (r.scene == Scene::Pack)
      std::printf("   (asked %d: %d of %d found within 2%%)", r.shown, right_when_asked_right,
                  opt.seeds);
    std::printf("\n");
  }

  const double n = std::max(total.edges, 1);
  const double secs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf(
      "\nSUMMARY %s: %d/%d frames found, %d wrong counts, edges mean %.2f%% worst %.2f%%; pack "
      "known %d right %d wrong %d none (%d unsure); catalog %d right %d wrong %d none (%d unsure); "
      "%d wrong acceptances in refusal scenes (%.0f s)\n",
      opt.lattice_only ? "lattice-only" : "refined", total.found, total.frames, total.wrong_count,
      100 * total.edge_sum / n, 100 * total.edge_worst, total.right[0], total.wrong[0],
      total.none[0], total.unsure[0], total.right[1], total.wrong[1], total.none[1],
      total.unsure[1], wrong_acceptances, secs);
  // The status is 0 however poor the scores are; a script has to read the summary line to judge
  // them.
  return 0;
}
