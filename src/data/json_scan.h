#pragma once
// Fast reading of the large cache files: a set's Scryfall printings run to megabytes of which the
// catalog reads a dozen fields per card. Building the whole document costs most of a warm start,
// so the file is checked as JSON in one quick pass and only the wanted members are built.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace pellwyn::data {

// For a text holding a JSON array: an array of objects, one per element that is an object, with
// only the members whose key is in `keys` (elements that are not objects are dropped). A text
// that is valid JSON but not an array gives null. Absent when the text is not valid JSON.
std::optional<Json> read_object_array(std::string_view text, const std::vector<std::string>& keys);

}  // namespace pellwyn::data
