/*
 * Reads and changes the settings directly on the stored JSON object. The getters here fetch a
 * value through member, where an absent key looks like null, then check its type and fall back
 * when it does not fit. Ranges are applied to the returned value alone, so reading never alters
 * what save_settings writes.
 */
#include "core/settings.h"

#include <algorithm>
#include <cmath>

#include "core/config.h"

namespace pellwyn {

namespace {

const Json& member(const Json& object, const char* key) {
  // One lasting null, so that a reference can be returned for an absent key too.
  static const Json NONE;
  const auto it = object.find(key);
  return it == object.end() ? NONE : *it;
}

std::optional<double> finite_number(const Json& value) {
  if (!value.is_number() || value.is_boolean()) return std::nullopt;
  const double n = value.get<double>();
  // NaN would pass through std::clamp unchanged, and converting it to int is undefined.
  if (!std::isfinite(n)) return std::nullopt;
  return n;
}

std::string text(const Json& value) { return value.is_string() ? value.get<std::string>() : ""; }

}  // namespace

// Anything but an object is replaced here, so the setters can index stored_ by key.
Settings::Settings(Json stored)
    : stored_(stored.is_object() ? std::move(stored) : Json::object()) {}

std::string Settings::log_path() const { return text(member(stored_, "log_path")); }

std::string Settings::api_base_url() const { return text(member(stored_, "api_base_url")); }

std::optional<int> Settings::offset(const char* key) const {
  const auto n = finite_number(member(stored_, key));
  if (!n) return std::nullopt;
  // Clamped while still a double, because converting a number beyond int's range is undefined.
  // 1e12 gives 100000 and -12.7 gives -12.
  const double clamped = std::clamp(*n, -double(MAX_PANEL_OFFSET), double(MAX_PANEL_OFFSET));
  return static_cast<int>(std::trunc(clamped));
}

double Settings::panel_opacity() const {
  const auto n = finite_number(member(stored_, "panel_opacity"));
  // Zero or less means fully opaque, while a small positive value is raised to the minimum: 0.01
  // gives 0.05.
  if (!n || *n <= 0) return 1.0;
  return std::clamp(*n, 0.05, 1.0);
}

bool Settings::click_through() const {
  const Json& v = member(stored_, "click_through");
  return v.is_boolean() && v.get<bool>();
}

bool Settings::telemetry_enabled() const {
  // Absence needs its own test: member returns null for an absent key and a stored null alike, but
  // only the first means on.
  if (!stored_.contains("telemetry_enabled")) return true;
  const Json& v = member(stored_, "telemetry_enabled");
  return v.is_boolean() && v.get<bool>();
}

std::string Settings::letter(const char* key, char fallback) const {
  const std::string value = text(member(stored_, key));
  // Lower case is refused, not converted: "d" reads as the fallback.
  if (value.size() == 1 && value[0] >= 'A' && value[0] <= 'Z') return value;
  return std::string(1, fallback);
}

double Settings::screenshot_seconds() const {
  const auto n = finite_number(member(stored_, "screenshot_seconds"));
  if (!n || *n <= 0) return DEFAULT_SCREENSHOT_SECONDS;
  return std::min(*n, MAX_SCREENSHOT_SECONDS);
}

void Settings::set_panel_offset(int dx, int dy) {
  stored_["panel_dx"] = std::clamp(dx, -MAX_PANEL_OFFSET, MAX_PANEL_OFFSET);
  stored_["panel_dy"] = std::clamp(dy, -MAX_PANEL_OFFSET, MAX_PANEL_OFFSET);
}

// Stored as given; panel_opacity() applies the range when it is read.
void Settings::set_panel_opacity(double opacity) { stored_["panel_opacity"] = opacity; }

void Settings::set_click_through(bool on) { stored_["click_through"] = on; }

// Only emptiness is handled here; letter() checks for A-Z on reading.
void Settings::set_hotkeys(const std::string& settings_letter, const std::string& draft_letter) {
  stored_["key_settings"] = settings_letter.empty() ? "S" : settings_letter;
  stored_["key_draft_data"] = draft_letter.empty() ? "D" : draft_letter;
}

Settings load_settings() { return Settings(config::load_config()); }

bool save_settings(const Settings& settings) { return config::save_config(settings.json()); }

}  // namespace pellwyn
