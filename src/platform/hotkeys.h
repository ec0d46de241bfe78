#pragma once
// The global hotkey table, one for every system, and the object that listens for it. Keys reach
// the overlay when it has no focus, above all in click-through mode, where a key is the only way
// back. Registration itself belongs to the platform backend.
#include <QObject>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/backend.h"

namespace pellwyn {

// Modifier flags (the Win32 values, used on every system inside the table).
inline constexpr int MOD_ALT = 1;
inline constexpr int MOD_CONTROL = 2;
inline constexpr int MOD_SHIFT = 4;

// Hotkey ids.
inline constexpr int TOGGLE_CLICKTHROUGH = 1;  // Control + Alt + O, whole session
inline constexpr int TOGGLE_VISIBLE = 2;       // Control + Alt + H, whole session
inline constexpr int OPEN_SETTINGS = 3;        // Alt + letter (default S) while the game is present
inline constexpr int DRAFT_DATA = 4;           // Alt + letter (default D)
inline constexpr int SCREENSHOT = 5;           // Alt + letter (default P)

using platform::HotkeyBinding;
using platform::HotkeyTable;
// Hotkey id -> configured letter (config keys key_settings, key_draft_data, key_screenshot).
using HotkeyLetters = std::map<int, std::string>;

// The word put in front of the letters in texts: "Option" on macOS, "Alt" elsewhere.
extern const std::string_view MODIFIER_LABEL;

// A fresh copy of the two session-long bindings (ids 1 and 2).
HotkeyTable always_bindings();
// The game-only bindings (ids 3 to 5) for the configured letters. A letter that is not A-Z falls
// back to its default; a key already taken by an earlier id falls back to the default too, and
// an id whose default is taken as well stays unbound.
HotkeyTable arena_bindings(const std::optional<HotkeyLetters>& keys = std::nullopt);

// The hotkey object: one per overlay session, created, driven and destroyed on the UI thread.
// Its signals are always delivered on the thread it lives in, whichever thread the system
// reports the press on.
class GlobalHotkeys : public QObject {
  Q_OBJECT
 public:
  explicit GlobalHotkeys(const std::optional<HotkeyLetters>& keys = std::nullopt,
                         QObject* parent = nullptr);
  GlobalHotkeys(platform::Backend& backend, const std::optional<HotkeyLetters>& keys,
                QObject* parent = nullptr);
  ~GlobalHotkeys() override;

  // Begins listening with the session-long bindings.
  void start();
  // Adds the game-only bindings while the game is present; an unchanged value does nothing.
  void set_arena_present(bool present);
  // Drops every binding and ends listening.
  void stop();
  // Waits up to `ms` for the listener to finish; true when it has.
  bool wait(int ms);

 signals:
  void toggle_clickthrough();
  void toggle_visible();
  void open_settings();
  void draft_data();
  void screenshot();

 private:
  void deliver(int id);

  std::unique_ptr<platform::HotkeyListener> listener_;
};

}  // namespace pellwyn
