/*
 * Draws synthetic draft screens pixel by pixel and records where each card went, so that card
 * finding can be measured against exact rectangles. draw_draft_frame works from back to front:
 * background, furniture, dimming, shadows, cards, pop-up, and last the conversion to the vision
 * image. Frame-level choices come from one seeded generator, while each card face has its own,
 * seeded from the frame seed and the card's index. Functions that write scan lines directly expect
 * three-byte RGB888 pixels and run while no painter is open on the image. The error functions at
 * the end compare found slots with the recorded rectangles.
 */
#include "support/frame_gen.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace pellwyn::testgen {

namespace {

// Height over width, about 1.397, so a 150 pixel wide card is about 209.5 pixels high.
constexpr double CARD_RATIO = 88.0 / 63.0;

// Layout of the pack grid at 1920 x 1080, scaled with the smaller of the two scale factors.
struct GridRef {
  // Pitches run from one card's left or top edge to the next one's, so the gap is the pitch less
  // the card: 162 - 150 = 12 pixels between columns in the tight layout. top_frac is a fraction of
  // the frame height, not pixels.
  double card_w, pitch_x, pitch_y, top_frac;
  int cols;
};
constexpr GridRef TIGHT{150, 162, 228, 170.0 / 1080, 8};
constexpr GridRef ROOMY{190, 206, 280, 140.0 / 1080, 5};
constexpr double LOW_TOP = 0.42;

// One generator feeds all draws of an instance, so the order of calls is part of the picture: a
// draw added or removed midway changes whatever is drawn after it.
class Rng {
 public:
  explicit Rng(uint32_t seed) : gen_(seed) {}
  double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen_); }
  // Both ends can come up, so picking from an array needs size - 1 as the upper bound.
  int integer(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
  QColor colour(int lo = 0, int hi = 255, int alpha = 255) {
    return QColor(integer(lo, hi), integer(lo, hi), integer(lo, hi), alpha);
  }

 private:
  std::mt19937 gen_;
};

// Shapes may start a tenth of the area before its edge or run past the far side, so a caller that
// needs them kept inside must set a clip first. The painter is left without a pen and with the
// last brush.
void paint_shapes(QPainter& p, Rng& rng, const QRectF& area, int count, int alpha) {
  p.setPen(Qt::NoPen);
  for (int i = 0; i < count; ++i) {
    p.setBrush(rng.colour(0, 255, alpha));
    const double w = area.width() * rng.real(0.08, 0.5), h = area.height() * rng.real(0.08, 0.5);
    const QRectF r(area.left() + rng.real(-0.1, 1.0) * area.width(),
                   area.top() + rng.real(-0.1, 1.0) * area.height(), w, h);
    switch (rng.integer(0, 2)) {
      case 0:
        p.drawEllipse(r);
        break;
      case 1:
        p.drawRect(r);
        break;
      default: {
        QPolygonF poly;
        for (int k = 0; k < 3; ++k)
          poly << QPointF(r.left() + rng.real(0, 1) * w, r.top() + rng.real(0, 1) * h);
        p.drawPolygon(poly);
      }
    }
  }
}

void paint_art(QPainter& p, Rng& rng, const QRectF& r) {
  QLinearGradient sky(r.topLeft(), r.bottomLeft());
  sky.setColorAt(0, rng.colour(40, 230));
  sky.setColorAt(1, rng.colour(10, 160));
  p.fillRect(r, sky);
  // The save and restore pair confines the clip to the illustration; without the restore, the bars
  // and text painted next would be clipped away.
  p.save();
  p.setClipRect(r);
  paint_shapes(p, rng, r, 12, 255);
  p.restore();
}

// Text is drawn as dark bars, so no font (and no application object) is needed.
void paint_text_lines(QPainter& p, Rng& rng, const QRectF& box, int lines) {
  // Each bar is one unit high with 0.8 of a unit above it, and 0.8 is left below the last. Two
  // lines in a box 44 high give units of 10: bars at 8 to 18 and 26 to 36.
  const double line_h = box.height() / (lines * 1.8 + 0.8);
  for (int i = 0; i < lines; ++i) {
    // The last line is shorter, like the end of a paragraph; a single line counts as the last.
    const double len = box.width() * (i + 1 == lines ? rng.real(0.3, 0.6) : rng.real(0.75, 0.95));
    p.fillRect(
        QRectF(box.left() + box.width() * 0.05, box.top() + line_h * (0.8 + i * 1.8), len, line_h),
        QColor(40, 36, 32));
  }
}

const QColor FRAME_COLOURS[] = {{226, 220, 198}, {58, 110, 182}, {72, 66, 74},   {188, 72, 52},
                                {62, 130, 72},   {204, 172, 92}, {150, 150, 152}};

QColor border_colour(Border border) {
  switch (border) {
    case Border::Silver:
      return {196, 198, 204};
    case Border::Gold:
      return {206, 170, 84};
    case Border::Black:
    case Border::Borderless:
      break;
  }
  return {18, 16, 14};
}

void paint_card(QPainter& p, const QRectF& r, const QImage* art, uint32_t seed,
                Border border = Border::Black) {
  // The product wraps modulo 2^32, and since the multiplier is odd, different seeds stay
  // different: 1 gives 2654435778 and 2 gives 1013904243. A private generator makes the face
  // depend on its seed alone, not on what was painted before it.
  Rng rng(seed * 2654435761u + 17);
  const double w = r.width(), h = r.height();
  // Turns fractions of the card into a pixel rectangle, so the face keeps its proportions at any
  // size.
  auto at = [&](double fx, double fy, double fw, double fh) {
    return QRectF(r.left() + fx * w, r.top() + fy * h, fw * w, fh * h);
  };
  p.setPen(Qt::NoPen);
  const QColor frame = FRAME_COLOURS[rng.integer(0, std::size(FRAME_COLOURS) - 1)];
  if (border == Border::Borderless) {
    p.setBrush(frame);
    p.drawRoundedRect(r, w * 0.045, w * 0.045);
  } else {
    p.setBrush(border_colour(border));
    p.drawRoundedRect(r, w * 0.045, w * 0.045);
    p.setBrush(frame);
    // The inset is taken from the width on all four sides, which keeps the border equally thick: 6
    // pixels on a card 150 wide.
    p.drawRoundedRect(r.adjusted(w * 0.04, w * 0.04, -w * 0.04, -w * 0.04), w * 0.03, w * 0.03);
  }

  const QColor plate(236, 230, 214);
  p.setBrush(plate);
  p.drawRoundedRect(at(0.06, 0.045, 0.88, 0.055), w * 0.02, w * 0.02);
  p.fillRect(at(0.09, 0.06, rng.real(0.3, 0.55), 0.025), QColor(30, 28, 26));
  for (int i = 0, n = rng.integer(1, 3); i < n; ++i) {
    p.setBrush(rng.colour(60, 220));
    // The height factor cancels the card's own proportions, leaving the discs very nearly round:
    // 8.25 by about 8.3 pixels on a card 150 wide. The leftmost of three starts at 0.71, clear of
    // the name bar, which ends by 0.64.
    p.drawEllipse(at(0.85 - i * 0.07, 0.055, 0.055, 0.055 * w / h * CARD_RATIO * 0.72));
  }
  // Generated art is painted even when an image was passed in, so the same number of random draws
  // is used and the bars below come out the same either way.
  paint_art(p, rng, at(0.08, 0.105, 0.84, 0.45));
  p.setBrush(plate);
  p.drawRoundedRect(at(0.06, 0.56, 0.88, 0.05), w * 0.02, w * 0.02);
  p.fillRect(at(0.09, 0.575, rng.real(0.3, 0.6), 0.02), QColor(30, 28, 26));
  p.fillRect(at(0.075, 0.625, 0.85, 0.29), QColor(232, 226, 206));
  paint_text_lines(p, rng, at(0.075, 0.625, 0.85, 0.29), rng.integer(2, 5));
  // Painted last because its band, 0.10 to 0.62, reaches over the type bar at 0.56 to 0.61. It
  // stops just above the text box at 0.625.
  if (art && !art->isNull()) p.drawImage(at(0.08, 0.10, 0.84, 0.52), *art);
}

struct Grid {
  double card_w, card_h, pitch_x, pitch_y, x0, y0;
  int cols;
  // Fills row by row from zero: with eight columns, index 9 is the second card of the second row.
  QRectF cell(int i) const {
    return {x0 + (i % cols) * pitch_x, y0 + (i / cols) * pitch_y, card_w, card_h};
  }
};

Grid grid_for(const FrameSpec& want) {
  const GridRef& ref = want.layout == Layout::Tight ? TIGHT : ROOMY;
  // The smaller factor keeps the card's shape on wide or tall frames: at 2560 x 1080 it is 1, so
  // tight cards stay 150 wide and only the side margins grow.
  const double s = std::min(want.width / 1920.0, want.height / 1080.0);
  Grid g{ref.card_w * s, ref.card_w * s * CARD_RATIO, ref.pitch_x * s, ref.pitch_y * s, 0, 0,
         ref.cols};
  // Centres a full row, whatever number of cards is shown, so a short row stays left-aligned. At
  // 1920 wide the tight grid starts at (1920 - 7 * 162 - 150) / 2 = 318.
  g.x0 = (want.width - (g.cols - 1) * g.pitch_x - g.card_w) / 2;
  g.y0 = want.height * (want.scene == Scene::LowPack ? LOW_TOP : ref.top_frac);
  return g;
}

// Blurred game art behind everything: shapes drawn small and scaled up smoothly.
QImage background(const FrameSpec& want, Rng& rng) {
  // A smaller divisor leaves more detail after scaling up: 1920 x 1080 is drawn at 160 x 90
  // normally and at 480 x 270 when busy. The floor of 8 keeps tiny frames from giving an empty
  // image.
  const int shrink = want.busy ? 4 : 12;
  const int sw = std::max(8, want.width / shrink), sh = std::max(8, want.height / shrink);
  QImage small(sw, sh, QImage::Format_RGB888);
  QPainter p(&small);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, sw, sh);
  g.setColorAt(0, rng.colour(20, 120));
  g.setColorAt(1, rng.colour(20, 120));
  p.fillRect(small.rect(), g);
  paint_shapes(p, rng, QRectF(small.rect()), want.busy ? 160 : 60, want.busy ? 255 : 200);
  p.end();
  // The format is fixed after scaling because dim and paint_soft_shadow step through the result at
  // three bytes per pixel.
  return small.scaled(want.width, want.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
      .convertToFormat(QImage::Format_RGB888);
}

// The screen's furniture: a title strip, a heading, the pool column on the right and a button.
void paint_furniture(QPainter& p, const FrameSpec& want, Rng& rng) {
  const double W = want.width, H = want.height;
  p.fillRect(QRectF(0, 0, W, H * 0.055), QColor(14, 14, 18, 230));
  for (int i = 0; i < 4; ++i)
    p.fillRect(QRectF(W * (0.03 + i * 0.08), H * 0.015, W * 0.06, H * 0.025), QColor(70, 70, 80));
  paint_text_lines(p, rng, QRectF(W * 0.35, H * 0.065, W * 0.3, H * 0.04), 1);
  p.fillRect(QRectF(W * 0.875, H * 0.1, W * 0.125, H * 0.85), QColor(10, 10, 14, 170));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 120, 40));
  p.drawRoundedRect(QRectF(W * 0.82, H * 0.9, W * 0.14, H * 0.055), H * 0.02, H * 0.02);
}

void paint_shadowed_card(QPainter& p, const QRectF& r, const QImage* art, uint32_t seed,
                         Border border = Border::Black) {
  p.setPen(Qt::NoPen);
  // A translucent copy moved right and down by 3% of the width, 4.5 pixels on a 150 pixel card;
  // the card then covers all but a strip along its right and lower edges.
  p.setBrush(QColor(0, 0, 0, 70));
  p.drawRoundedRect(r.translated(r.width() * 0.03, r.width() * 0.03), r.width() * 0.05,
                    r.width() * 0.05);
  paint_card(p, r, art, seed, border);
}

// One pass of a running mean over `radius` pixels either side, along rows (step 1) or columns
// (step = the row length), on a plane of coverage values.
void box_pass(std::vector<float>& v, int w, int h, int radius, bool along_rows) {
  const int lines = along_rows ? h : w, len = along_rows ? w : h;
  const size_t step = along_rows ? 1 : static_cast<size_t>(w);
  std::vector<float> line(static_cast<size_t>(len));
  for (int l = 0; l < lines; ++l) {
    const size_t base = along_rows ? static_cast<size_t>(l) * w : static_cast<size_t>(l);
    // The line is copied out first because the means are written back in place, and later ones
    // must still read the unblurred values.
    for (int i = 0; i < len; ++i) line[i] = v[base + i * step];
    for (int i = 0; i < len; ++i) {
      double sum = 0;
      for (int j = i - radius; j <= i + radius; ++j)
        if (j >= 0 && j < len) sum += line[j];
      // The divisor stays the full window, so positions beyond the ends count as zero coverage:
      // with radius 1, a line of 1 1 1 becomes 2/3 1 2/3.
      v[base + i * step] = static_cast<float>(sum / (2 * radius + 1));
    }
  }
}

// The card's outline, grown, moved and blurred (three box passes come close to a Gaussian),
// blended into the frame in the shadow's colour.
void paint_soft_shadow(QImage& image, const QRectF& card, const Shadow& s) {
  // Three passes each reach one radius further, so a third of the blur per pass adds up to about
  // the whole: a blur of 12 gives radius 4 and a reach of 12 pixels. The minimum of 1 means even a
  // blur of 0 softens the edge slightly.
  const int radius = std::max(1, static_cast<int>(std::lround(s.blur / 3)));
  const QRectF shape =
      card.adjusted(-s.spread, -s.spread, s.spread, s.spread).translated(s.dx, s.dy);
  // The margin of four radii is wider than the three the passes can reach, so the blur is not cut
  // off inside the frame. Clipping to the image keeps the scan line writes below in bounds.
  const QRect area =
      shape.adjusted(-4 * radius - 2, -4 * radius - 2, 4 * radius + 2, 4 * radius + 2)
          .toAlignedRect() &
      image.rect();
  if (area.isEmpty()) return;
  QImage mask(area.size(), QImage::Format_Grayscale8);
  mask.fill(0);
  QPainter mp(&mask);
  mp.setRenderHint(QPainter::Antialiasing);
  mp.setPen(Qt::NoPen);
  mp.setBrush(Qt::white);
  mp.drawRoundedRect(shape.translated(-area.topLeft()), card.width() * 0.045, card.width() * 0.045);
  mp.end();
  const int w = area.width(), h = area.height();
  std::vector<float> cover(static_cast<size_t>(w) * h);
  // Read row by row because QImage pads its scan lines to four bytes, while the plane box_pass
  // works on is packed.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      cover[static_cast<size_t>(y) * w + x] = mask.constScanLine(y)[x] / 255.0f;
  for (int pass = 0; pass < 3; ++pass) {
    box_pass(cover, w, h, radius, true);
    box_pass(cover, w, h, radius, false);
  }
  const double strength = s.colour.alphaF();
  const int rgb[3] = {s.colour.red(), s.colour.green(), s.colour.blue()};
  for (int y = 0; y < h; ++y) {
    uchar* line = image.scanLine(area.top() + y) + static_cast<size_t>(area.left()) * 3;
    for (int x = 0; x < w; ++x) {
      // Coverage scales the colour's own alpha. With alpha 200 and coverage 0.5, a is about 0.39,
      // and a channel of 100 under a black shadow becomes 61.
      const double a = strength * cover[static_cast<size_t>(y) * w + x];
      for (int k = 0; k < 3; ++k)
        line[x * 3 + k] = static_cast<uchar>(std::lround(line[x * 3 + k] * (1 - a) + rgb[k] * a));
    }
  }
}

// Scales every pixel drawn so far, for a darker scene.
void dim(QImage& image, double brightness) {
  // Values above 1 are treated as 1, so a frame is never brightened and the products stay within a
  // byte.
  const double b = std::clamp(brightness, 0.0, 1.0);
  for (int y = 0; y < image.height(); ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < image.width() * 3; ++x)
      line[x] = static_cast<uchar>(std::lround(line[x] * b));
  }
}

void paint_deck_list(QPainter& p, const FrameSpec& want, uint32_t seed) {
  // The deck builder uses the small-card grid whatever layout was asked for, hence the changed
  // copy.
  FrameSpec tight = want;
  tight.layout = Layout::Tight;
  const Grid g = grid_for(tight);
  const int stacks[] = {3, 5, 4, 6, 2, 4, 3};
  for (int c = 0; c < 7; ++c)
    for (int k = 0; k < stacks[c]; ++k) {
      // Each card sits 14% of a card height below the one before and is painted over it, leaving
      // about 29 pixels of the covered card visible at 1080p.
      const QRectF r(g.x0 + c * g.pitch_x, g.y0 + k * g.card_h * 0.14, g.card_w, g.card_h);
      paint_shadowed_card(p, r, nullptr, seed + 100 * c + k);
    }
}

}  // namespace

QImage draw_card(QSize size, const QImage* art, uint32_t seed, Border border) {
  QImage img(size, QImage::Format_RGB888);
  // A new QImage holds undefined pixels, and the rounded card does not reach the corners. This is
  // the black border's colour, so the corners show only with other borders.
  img.fill(QColor(18, 16, 14));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  paint_card(p, QRectF(0, 0, size.width(), size.height()), art, seed, border);
  return img;
}

DraftFrame draw_draft_frame(const FrameSpec& want) {
  Rng rng(want.seed);
  DraftFrame out;
  out.image = background(want, rng);
  QPainter p(&out.image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  paint_furniture(p, want, rng);
  if (want.brightness != 1.0) {
    // dim writes the pixels directly, so the painter is closed around it. Opening it again resets
    // its render hints, which is why they are set a second time. Cards come later and keep full
    // brightness.
    p.end();
    dim(out.image, want.brightness);
    p.begin(&out.image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
  }

  if (want.scene == Scene::DeckList) paint_deck_list(p, want, want.seed);
  if (want.scene == Scene::Pack || want.scene == Scene::LowPack) {
    const Grid g = grid_for(want);
    if (want.shadow) {  // every shadow first, so none falls across a neighbouring card
      p.end();
      for (int i = 0; i < want.cards; ++i) paint_soft_shadow(out.image, g.cell(i), *want.shadow);
      p.begin(&out.image);
      p.setRenderHint(QPainter::Antialiasing);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    for (int i = 0; i < want.cards; ++i) {
      const QRectF r = g.cell(i);
      // Points into the caller's list without copying; null makes paint_card keep its generated
      // art.
      const QImage* art = i < static_cast<int>(want.art.size()) ? &want.art[i] : nullptr;
      const Border border =
          i < static_cast<int>(want.borders.size()) ? want.borders[i] : Border::Black;
      // With a soft shadow the shadows are already in the image, so only the face is painted here.
      if (want.shadow)
        paint_card(p, r, art, want.seed * 31 + i, border);
      else
        paint_shadowed_card(p, r, art, want.seed * 31 + i, border);
      out.cards.push_back(r);
      // Left and width are divided by the frame width, top and height by its height. The first
      // tight card at 1920 x 1080 becomes about 0.166, 0.157, 0.078, 0.194.
      out.truth.push_back({r.x() / want.width, r.y() / want.height, r.width() / want.width,
                           r.height() / want.height});
    }
    // An index outside the pack draws nothing and leaves popup unset. A covered card still stays
    // in cards and truth.
    if (want.popup_over && *want.popup_over >= 0 && *want.popup_over < want.cards) {
      const QRectF c = out.cards[*want.popup_over];
      // All margins come from the card's width: a 150 pixel card gets 22.5 more on each side and
      // 15 above and below. In the tight layout the panel therefore overlaps its side neighbours
      // by 10.5 pixels.
      const QRectF r =
          c.adjusted(-c.width() * 0.15, -c.width() * 0.1, c.width() * 0.15, c.width() * 0.1);
      p.setPen(QPen(QColor(130, 130, 150), std::max(1.0, c.width() * 0.015)));
      p.setBrush(QColor(28, 28, 38));
      p.drawRoundedRect(r, c.width() * 0.04, c.width() * 0.04);
      paint_text_lines(
          p, rng,
          r.adjusted(r.width() * 0.05, r.height() * 0.05, -r.width() * 0.05, -r.height() * 0.5), 4);
      out.popup = r;
    }
  }
  p.end();
  // Converted after the last stroke, so both images hold the same finished picture.
  out.frame = vision::from_qimage(out.image);
  return out;
}

QImage draw_art(QSize size, uint32_t seed, Tone tone) {
  Rng rng(seed * 2246822519u + 3);
  QImage img(size, QImage::Format_RGB888);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(0, 0, size.width(), size.height());
  // Both ends come from the tone: Dark gives 0 to 90, Light 165 to 255 and Normal the whole range.
  // Sky and shapes share these limits, so the picture stays within its tone.
  const int lo = tone == Tone::Light ? 165 : 0, hi = tone == Tone::Dark ? 90 : 255;
  QLinearGradient sky(r.topLeft(), r.bottomLeft());
  sky.setColorAt(0, rng.colour(lo, hi));
  sky.setColorAt(1, rng.colour(lo, hi));
  p.fillRect(r, sky);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 14; ++i) {
    p.setBrush(rng.colour(lo, hi));
    const double w = r.width() * rng.real(0.1, 0.5), h = r.height() * rng.real(0.1, 0.5);
    const QRectF box(rng.real(-0.1, 0.95) * r.width(), rng.real(-0.1, 0.95) * r.height(), w, h);
    if (i % 2)
      p.drawEllipse(box);
    else
      p.drawRect(box);
  }
  return img;
}

QImage reprint(const QImage& art, uint32_t seed) {
  Rng rng(seed * 374761393u + 11);
  const double cx = rng.real(0.02, 0.05), cy = rng.real(0.02, 0.05);
  // The same fraction goes from opposite edges, so the crop is centred: at 0.025, a picture 200
  // wide loses about 5 pixels on each side and is then stretched back to 200.
  const QRect keep(static_cast<int>(art.width() * cx), static_cast<int>(art.height() * cy),
                   static_cast<int>(art.width() * (1 - 2 * cx)),
                   static_cast<int>(art.height() * (1 - 2 * cy)));
  QImage out = art.copy(keep)
                   .scaled(art.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                   .convertToFormat(QImage::Format_RGB888);
  // One gain per channel, picked by x % 3 below, shifts the hue as well as the brightness. The
  // added 6 lifts black to 6, and 250 at a gain of 1.1 would be 281, so it is clamped to 255.
  const double gain[3] = {rng.real(0.9, 1.1), rng.real(0.9, 1.1), rng.real(0.9, 1.1)};
  for (int y = 0; y < out.height(); ++y) {
    uchar* line = out.scanLine(y);
    for (int x = 0; x < out.width() * 3; ++x)
      line[x] = static_cast<uchar>(std::clamp(line[x] * gain[x % 3] + 6, 0.0, 255.0));
  }
  return out;
}

namespace {

// How far each edge of a found card lies from the drawn one, as a fraction of the drawn card's
// width: left, right, top, bottom.
std::array<double, 4> edge_distances(const vision::Slot& s, const QRectF& t, int width,
                                     int height) {
  // Slots are fractions of the frame and are turned into pixels first. Vertical distances are
  // divided by the card's width too, so all four share one scale: 3 pixels on a 150 pixel card is
  // 0.02 on any side.
  const double fx = s.x * width, fy = s.y * height, fw = s.w * width, fh = s.h * height;
  return {std::abs(fx - t.left()) / t.width(), std::abs(fx + fw - t.right()) / t.width(),
          std::abs(fy - t.top()) / t.width(), std::abs(fy + fh - t.bottom()) / t.width()};
}

}  // namespace

SideErrors edge_errors_by_side(const std::vector<vision::Slot>& found,
                               const std::vector<QRectF>& truth, int width, int height) {
  SideErrors e;
  // Pairs go by index, so both lists must be in the same order; one card missed at the front
  // shifts all later pairs. Surplus entries are ignored, so compare the counts separately.
  const size_t n = std::min(found.size(), truth.size());
  for (size_t i = 0; i < n; ++i) {
    const auto d = edge_distances(found[i], truth[i], width, height);
    for (int k = 0; k < 4; ++k) {
      // Dividing each term by n builds the mean as it goes, and with no pairs the loop is skipped
      // and all errors stay zero.
      e.side[k].mean += d[k] / static_cast<double>(n);
      e.side[k].worst = std::max(e.side[k].worst, d[k]);
    }
  }
  return e;
}

EdgeError edge_error(const std::vector<vision::Slot>& found, const std::vector<QRectF>& truth,
                     int width, int height) {
  EdgeError e;
  const size_t n = std::min(found.size(), truth.size());
  // Avoids dividing by zero below. The zero errors returned here look like a perfect match, so
  // they mean something only once the counts are known.
  if (n == 0) return e;
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    for (double v : edge_distances(found[i], truth[i], width, height)) {
      sum += v;
      e.worst = std::max(e.worst, v);
    }
  }
  // Four edges per pair: two cards whose distances add up to 0.08 have a mean of 0.01.
  e.mean = sum / (4.0 * n);
  return e;
}

}  // namespace pellwyn::testgen
