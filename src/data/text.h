#pragma once
// Text helpers for outside data. The lenient JSON field readers live in core (the service's
// answers are read by the same rules) and are named here too, where the data layer reads them.
#include <string>
#include <string_view>

#include "core/json_fields.h"
#include "core/text.h"

namespace pellwyn::data {

// Set codes and query words are ASCII; card names go through normalize_name instead.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);

using pellwyn::field;
using pellwyn::string_field;
using pellwyn::text_of;
using pellwyn::to_integer;
using pellwyn::to_real;

}  // namespace pellwyn::data
