#pragma once
// Lenient readers for the fields of outside JSON (the service's answers, Scryfall and 17lands
// rows, cache and settings files): a missing key, a null or a value of the wrong type gives an
// empty or absent result, never an exception.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace pellwyn {

// A value of outside JSON read as text: a string as itself, an integer in decimal, another number
// in its shortest form; null, a missing value, true or false, an array or an object as "" (none
// of them is text a person should see). The service's and the log's fields go through this rule.
std::string text_of(const Json& value);
// The text at key, or "" when the value is missing or not a string.
std::string string_field(const Json& object, std::string_view key);
// A JSON number, or a text that is wholly a finite decimal number; absent otherwise.
std::optional<double> to_real(const Json& value);
// A JSON integer, a finite number (truncated toward zero) or a text that is wholly an integer;
// absent otherwise.
std::optional<int64_t> to_integer(const Json& value);
// The value at key, or null when the object lacks it or is not an object.
const Json& field(const Json& object, std::string_view key);

}  // namespace pellwyn
