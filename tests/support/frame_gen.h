#pragma once
// Synthetic frames of the game's draft screen with known card rectangles, drawn with QPainter at
// test time (no display needed, no fonts: text is drawn as dark bars).
#include <QImage>
#include <QRectF>
#include <cstdint>
#include <optional>
#include <vector>

#include "vision/imaging.h"
#include "vision/layout.h"

namespace pellwyn::testgen {

// The game's two ways of laying out a pack: eight columns of small cards, or five of large ones.
enum class Layout { Tight, Roomy };

// A card's outer border: the usual black, silver or gold, or none at all (a borderless printing,
// its frame running out to the card's edge).
enum class Border { Black, Silver, Gold, Borderless };

// A soft shadow (or glow) under each card of the pack: the card's outline grown by `spread`,
// moved by the offset and blurred over about `blur` pixels either side of its edge.
struct Shadow {
  double blur = 4, spread = 0, dx = 0, dy = 0;
  QColor colour = QColor(0, 0, 0, 200);
};

enum class Scene {
  Pack,      // the pack's cards, left-aligned in the layout's grid, filled row by row
  Empty,     // the background and the screen's furniture, no cards
  DeckList,  // the deck builder: stacks of overlapping cards, only the last of each stack whole
  LowPack,   // a pack whose first row starts well below the top quarter of the screen
};

struct FrameSpec {
  int width = 1920, height = 1080;
  Layout layout = Layout::Tight;
  Scene scene = Scene::Pack;
  int cards = 15;  // cards shown (Pack, LowPack)
  uint32_t seed = 1;
  // Optional art per card, in reading order; a missing or null image gets generated art. Art
  // fills the card's illustration band exactly: [0.08, 0.92) of its width by [0.10, 0.62) of its
  // height, the band the art hash cuts from a slot.
  std::vector<QImage> art;
  // A pop-up panel (a card preview) drawn over this card, hiding it completely.
  std::optional<int> popup_over;
  // Sharper, denser background art (less blurred, more shapes, full strength).
  bool busy = false;
  // The border of each card in reading order; cards past the end of the list are black-bordered.
  std::vector<Border> borders;
  // The scene's brightness: the background and the screen's furniture are scaled by it (1: as
  // drawn, near 0: near-black), the cards are not.
  double brightness = 1.0;
  // A soft shadow under the pack's cards in place of the usual hard-edged one.
  std::optional<Shadow> shadow;
};

struct DraftFrame {
  QImage image;                     // RGB888, width x height
  vision::RgbImage frame;           // the same pixels
  std::vector<QRectF> cards;        // true card rectangles in pixels, reading order
  std::vector<vision::Slot> truth;  // the same as fractions of the frame
  std::optional<QRectF> popup;      // where the pop-up panel was drawn
};

DraftFrame draw_draft_frame(const FrameSpec& want);

// One card face as the frames show it, scaled to `size`: rounded border (black unless asked
// otherwise), coloured frame, name bar, illustration (`art`, or generated from `seed` when null),
// type bar and text box.
QImage draw_card(QSize size, const QImage* art, uint32_t seed, Border border = Border::Black);

// Tones of generated art: ordinary, dark (colours of 0-90 only) or light (165-255 only).
enum class Tone { Normal, Dark, Light };

// An illustration of `size` drawn from `seed`: a gradient sky and overlapping shapes.
QImage draw_art(QSize size, uint32_t seed, Tone tone = Tone::Normal);

// The same illustration in another printing: colours regraded a little and the picture cropped
// a few percent differently, as two printings of one painting differ.
QImage reprint(const QImage& art, uint32_t seed);

// Worst and mean distance of each of the four edges of `found` from `truth`, as a fraction of the
// true card width, over rectangles paired by position.
struct EdgeError {
  double mean = 0, worst = 0;
};
EdgeError edge_error(const std::vector<vision::Slot>& found, const std::vector<QRectF>& truth,
                     int width, int height);

// The same, side by side: index 0 left, 1 right, 2 top, 3 bottom.
struct SideErrors {
  EdgeError side[4];
};
SideErrors edge_errors_by_side(const std::vector<vision::Slot>& found,
                               const std::vector<QRectF>& truth, int width, int height);

}  // namespace pellwyn::testgen
