// Readers of the values in the game's messages: numbers in their several shapes, within what
// the game can plausibly have written, and card id lists.
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "arena/log_parser.h"
#include "arena/log_parser_internal.h"

namespace pellwyn::arena::log_detail {
namespace {

std::optional<int64_t> int_of_text(std::string_view s) {
  s = log_detail::strip(s);
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// The value under `key`, or nullptr when `obj` is not an object or lacks the key.
const Json* get(const Json* obj, std::string_view key) {
  if (!obj || !obj->is_object()) return nullptr;
  const auto it = obj->find(key);
  return it == obj->end() ? nullptr : &*it;
}
const Json* get(const Json& obj, std::string_view key) { return get(&obj, key); }

// Whether a value counts as given: not absent, null, false, zero or empty.
bool truthy(const Json* v) {
  if (!v) return false;
  switch (v->type()) {
    case Json::value_t::boolean:
      return v->get<bool>();
    case Json::value_t::number_integer:
      return v->get<int64_t>() != 0;
    case Json::value_t::number_unsigned:
      return v->get<uint64_t>() != 0;
    case Json::value_t::number_float:
      return v->get<double>() != 0.0;
    // nlohmann's empty() is about containers; a string counts as one value there.
    case Json::value_t::string:
      return !v->get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
      return !v->empty();
    default:
      return false;
  }
}

// The integer of a number (fractions truncated toward zero) or of a numeric text.
std::optional<int64_t> int_of(const Json* v) {
  if (!v) return std::nullopt;
  switch (v->type()) {
    case Json::value_t::number_integer:
      return v->get<int64_t>();
    case Json::value_t::number_unsigned: {
      const auto u = v->get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
      return static_cast<int64_t>(u);
    }
    case Json::value_t::number_float: {
      const double d = std::trunc(v->get<double>());
      if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
      return static_cast<int64_t>(d);
    }
    case Json::value_t::string:
      return int_of_text(v->get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

std::optional<int64_t> within(std::optional<int64_t> v, Range range) {
  if (v && (*v < range.lo || *v > range.hi)) return std::nullopt;
  return v;
}

// The integer of a field, `fallback` when it is empty or out of `range`. A value that is present
// but not a number at all (the game never writes one) is taken as empty too, so the rest of the
// entry survives.
int64_t int_or(const Json* v, int64_t fallback, Range range) {
  if (!truthy(v)) return fallback;
  return within(int_of(v), range).value_or(fallback);
}

namespace {

std::vector<int64_t> ids_of_text(std::string_view text) {
  const std::string_view t = log_detail::strip(text);
  // A JSON list such as [1,2,"3"] is read as the list it is, not cut at its commas.
  if (t.starts_with('[')) {
    if (auto parsed = log_detail::parse_json(t); parsed && parsed->is_array()) return ids(*parsed);
  }
  if (contains(t, ",") || all_digits(t)) {
    std::vector<int64_t> out;
    std::size_t pos = 0;
    while (pos <= t.size()) {
      const std::size_t comma = std::min(t.find(',', pos), t.size());
      const auto piece = log_detail::strip(t.substr(pos, comma - pos));
      if (all_digits(piece)) {
        if (auto v = within(int_of_text(piece), CARD_ID)) out.push_back(*v);
      }
      pos = comma + 1;
    }
    return out;
  }
  auto parsed = log_detail::parse_json(t);
  return parsed ? ids(*parsed) : std::vector<int64_t>{};
}

}  // namespace

std::vector<int64_t> ids(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return {};
    case Json::value_t::string:
      return ids_of_text(value.get_ref<const std::string&>());
    case Json::value_t::array: {
      std::vector<int64_t> out;
      out.reserve(value.size());
      for (const Json& element : value)
        if (auto v = within(int_of(&element), CARD_ID)) out.push_back(*v);
      return out;
    }
    default: {
      auto v = within(int_of(&value), CARD_ID);
      return v ? std::vector<int64_t>{*v} : std::vector<int64_t>{};
    }
  }
}

std::vector<std::pair<int64_t, int64_t>> card_counts(const Json& value) {
  std::vector<std::pair<int64_t, int64_t>> out;
  if (!value.is_array()) return out;
  for (const Json& element : value) {
    if (!element.is_object()) continue;
    const Json* id = get(element, "cardId");
    if (!id) id = get(element, "CardId");
    if (!id) id = get(element, "id");
    const Json* quantity = get(element, "quantity");
    if (!quantity) quantity = get(element, "Quantity");
    const auto card = within(int_of(id), CARD_ID);
    const auto count = quantity ? int_of(quantity) : std::optional<int64_t>(1);
    if (card && count) out.emplace_back(*card, *count);
  }
  if (!out.empty()) return out;
  // Counted through an index: a long list of distinct ids must not cost its length squared.
  std::unordered_map<int64_t, std::size_t> index;
  for (const int64_t id : ids(value)) {
    const auto [it, fresh] = index.try_emplace(id, out.size());
    if (fresh)
      out.emplace_back(id, 1);
    else
      ++out[it->second].second;
  }
  return out;
}

}  // namespace pellwyn::arena::log_detail
