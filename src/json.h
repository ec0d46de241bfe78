#pragma once
// The one JSON type of the program: object keys keep their order, so that files we rewrite
// keep the layout a person gave them and keys we do not know survive a save.
#include <nlohmann/json.hpp>

namespace pellwyn {
using Json = nlohmann::ordered_json;
}  // namespace pellwyn
