#pragma once
// The one JSON type of the program: object keys keep their order, so that files we rewrite
// keep the layout a person gave them and keys we do not know survive a save.
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace pellwyn {
using Json = nlohmann::ordered_json;

// Deeper documents are refused: copying or printing a JSON value recurses once per level, so a
// hostile answer or a damaged file could otherwise overflow the stack. No real document of the
// game, the web services or our own files comes anywhere near this.
inline constexpr int MAX_JSON_DEPTH = 512;

// Every JSON text that comes from outside the program (web answers, the game's log, cache and
// settings files, tool inputs) is read through this: the value, or nothing when the text is not
// JSON or nests deeper than `max_depth`. Never throws.
std::optional<Json> parse_json(std::string_view text, int max_depth = MAX_JSON_DEPTH);

// Whether no array or object in `text` nests deeper than `limit` (strings are skipped). Linear.
bool nesting_within(std::string_view text, int limit);

}  // namespace pellwyn
