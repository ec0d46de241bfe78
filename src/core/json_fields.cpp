/*
 * Reads single values out of loosely typed JSON, giving an empty or absent result where a value
 * does not fit. string_field builds on field, while the number readers accept both JSON numbers
 * and text, which must be consumed to its end after trimming.
 */
#include "core/json_fields.h"

#include <charconv>
#include <cmath>

#include "core/text.h"

namespace pellwyn {

namespace {

// Outlives every call, so field can return a reference to it when there is no value.
const Json NULL_JSON;

}  // namespace

std::string text_of(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  // Tested before the signed case, which also matches unsigned values and would print those above
  // INT64_MAX as negative.
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  if (value.is_number_float()) {
    const double v = value.get<double>();
    if (!std::isfinite(v)) return {};
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;  // shortest round trip
    return std::string(buffer, end);
  }
  return {};
}

const Json& field(const Json& object, std::string_view key) {
  if (!object.is_object()) return NULL_JSON;
  const auto it = object.find(key);
  return it == object.end() ? NULL_JSON : *it;
}

std::string string_field(const Json& object, std::string_view key) {
  const Json& value = field(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::optional<double> to_real(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (!value.is_string()) return std::nullopt;
  const std::string_view text = trim(value.get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  double out = 0;
  const char* begin = text.data();
  // from_chars does not accept a leading plus sign.
  if (*begin == '+') ++begin;
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(out))
    return std::nullopt;
  return out;
}

std::optional<int64_t> to_integer(const Json& value) {
  if (value.is_number_integer()) {
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT64_MAX))
      return std::nullopt;
    return value.get<int64_t>();
  }
  if (value.is_number_float()) {
    const double d = std::trunc(value.get<double>());
    // The bounds lie just inside the int64_t range, about 9.22e18, because casting a double beyond
    // it is undefined. 3.9 gives 3 and -3.9 gives -3.
    if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  if (!value.is_string()) return std::nullopt;
  const std::string_view text = trim(value.get_ref<const std::string&>());
  int64_t out = 0;
  const char* begin = text.data();
  if (!text.empty() && *begin == '+') ++begin;
  const auto [end, ec] = std::from_chars(begin, text.data() + text.size(), out);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

}  // namespace pellwyn
