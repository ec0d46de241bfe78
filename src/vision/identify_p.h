#pragma once
// What reading a pack's slots (identify.cpp) hands to the assignment of cards to them
// (identify_match.cpp).
#include <optional>
#include <string>
#include <vector>

#include "core/logging.h"
#include "core/models.h"
#include "vision/identify.h"
#include "vision/phash.h"

namespace pellwyn::vision::identify_detail {

// One gate for the failures of identification that would otherwise repeat on every frame.
logging::RepeatGate& repeat_gate();

// What a gated message adds when the gate held some back since the last one.
std::string held_back(int held);

// A card that can be matched by its art: every stored hash that parses.
struct Reference {
  const Card* card;
  std::vector<Hash256> hashes;
};

// The pool's cards that carry a parsable hash, in pool order.
std::vector<Reference> references(const std::vector<Card>& pool);

// Farther than any two 256-bit hashes can be.
inline constexpr int NO_DISTANCE = 257;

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

// Gives each hashed slot at most one card of `refs` and each card at most one slot: the closest
// pairs within MAX_DISTANCE first, then (for a pack the log named) the leftovers by elimination,
// then exchanges while they lower the total distance. With CloseCalls::Unsure a slot whose card
// is hardly closer than a free rival is marked unsure.
void assign_cards(std::vector<HashedSlot>& hashed, const std::vector<Reference>& refs,
                  bool known_pack, CloseCalls close_calls);

}  // namespace pellwyn::vision::identify_detail
