#pragma once
// Finds the pack's card rectangles in one frame of the game window, with no help from the user,
// from the cards' own geometry: the 63:88 shape and a border on all four sides.
#include <optional>
#include <vector>

#include "vision/imaging.h"
#include "vision/layout.h"

namespace pellwyn::vision {

// Exactly `expected` slots, row by row, left to right, or none when the frame does not clearly
// show a pack of that size (too small a frame, no card-shaped grid, a pack of another size, a
// screen that is not the draft). Any frame size is accepted. Stateless; safe on any thread.
std::optional<std::vector<Slot>> detect_slots(const RgbImage& frame, int expected);

// Which steps give the rectangles. Refined (what detect_slots uses): the card lattice, then each
// edge moved onto the card's outer border and the reading checked against the cards' own
// borders. LatticeOnly: the lattice as snapped, without either; kept so that measurements can
// show what the refinement gains.
enum class DetectSteps { Refined, LatticeOnly };
std::optional<std::vector<Slot>> detect_slots_with(const RgbImage& frame, int expected,
                                                   DetectSteps steps);

// The grey 48 x 27 thumbnail the vision loop compares between frames to tell whether anything
// moved (area-averaging bilinear reduction), as floating-point grey levels 0-255, row-major.
// An empty frame gives 48 x 27 zeros.
inline constexpr int THUMB_W = 48, THUMB_H = 27;
std::vector<float> motion_thumbnail(const RgbImage& frame);
// Mean absolute difference of two thumbnails (grey levels); the loop treats above 1.5 as moved.
double thumbnail_difference(const std::vector<float>& a, const std::vector<float>& b);

}  // namespace pellwyn::vision
