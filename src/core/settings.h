#pragma once
// The user's settings ("config.json") as typed values. A hand-edited file never breaks a reader:
// a value of the wrong type or out of range reads as its fallback, and every number is brought
// into a range the program can use. The file's own text is kept: keys the program does not know
// and values nobody changed are written back as they were; each setter writes its key.
//
// Threads: one owner at a time; a copy is a value.
#include <optional>
#include <string>

#include "core/json.h"

namespace pellwyn {

class Settings {
 public:
  // Saved panel offsets are kept within this many pixels of the game window's corner.
  static constexpr int MAX_PANEL_OFFSET = 100000;
  // The longest screenshot window a hand-edited file can ask for (a day).
  static constexpr double MAX_SCREENSHOT_SECONDS = 86400;
  static constexpr double DEFAULT_SCREENSHOT_SECONDS = 60;

  Settings() = default;
  // Any JSON: what is not an object reads as an empty one.
  explicit Settings(Json stored);

  // The game's log as the file names it (UTF-8); empty when unset.
  std::string log_path() const;
  // The service's base URL; empty means the production one.
  std::string api_base_url() const;
  // Null, absent or anything but a number: not placed by the user.
  std::optional<int> panel_dx() const { return offset("panel_dx"); }
  std::optional<int> panel_dy() const { return offset("panel_dy"); }
  // Between 0.05 and 1; 0, null or not a number reads as 1.
  double panel_opacity() const;
  // Only true is on.
  bool click_through() const;
  // Only true or absent is on: 0, null or "false" switch it off.
  bool telemetry_enabled() const;
  // The letters of the Alt+letter hotkeys; anything but one letter A-Z reads as the default.
  std::string key_settings() const { return letter("key_settings", 'S'); }
  std::string key_draft_data() const { return letter("key_draft_data", 'D'); }
  std::string key_screenshot() const { return letter("key_screenshot", 'P'); }
  // Absent, 0, negative or not a number: 60; at most a day.
  double screenshot_seconds() const;
  // As stored, or null: the memory watchdog reads it by its own rules.
  Json memory_limit_gb() const { return stored_.value("memory_limit_gb", Json()); }

  void set_panel_offset(int dx, int dy);
  void set_panel_opacity(double opacity);
  void set_click_through(bool on);
  // Empty letters fall back to the defaults.
  void set_hotkeys(const std::string& settings_letter, const std::string& draft_letter);

  // The whole object as it is to be written: unknown keys and untouched values as loaded.
  const Json& json() const { return stored_; }

 private:
  std::optional<int> offset(const char* key) const;
  std::string letter(const char* key, char fallback) const;

  Json stored_ = Json::object();
};

// config::load_config() as typed settings.
Settings load_settings();
// config::save_config() of the settings' object; false when it could not be written.
bool save_settings(const Settings& settings);

}  // namespace pellwyn
