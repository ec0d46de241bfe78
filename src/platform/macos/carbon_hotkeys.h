#pragma once
// Global hotkeys through Carbon event hot keys, registered on the main run loop that Qt already
// runs; they need no Accessibility permission. Everything here runs on the UI thread, where
// Carbon delivers the events. The binding table uses the Win32 modifier flags on every system;
// this file translates them.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace pellwyn::platform::macos {

// Four ASCII bytes read as a big-endian 32-bit number.
constexpr std::uint32_t four_char_code(const char (&code)[5]) {
  return std::uint32_t(std::uint8_t(code[0])) << 24 | std::uint32_t(std::uint8_t(code[1])) << 16 |
         std::uint32_t(std::uint8_t(code[2])) << 8 | std::uint32_t(std::uint8_t(code[3]));
}

inline constexpr std::uint32_t HOTKEY_SIGNATURE = four_char_code("Pelw");
inline constexpr std::uint32_t EVENT_CLASS_KEYBOARD = four_char_code("keyb");
inline constexpr std::uint32_t EVENT_HOTKEY_PRESSED = 5;
inline constexpr std::uint32_t EVENT_HOTKEY_RELEASED = 6;
inline constexpr std::uint32_t EVENT_PARAM_DIRECT_OBJECT = four_char_code("----");
inline constexpr std::uint32_t TYPE_EVENT_HOTKEY_ID = four_char_code("hkid");
// Carbon's modifier bits.
inline constexpr int CARBON_SHIFT_KEY = 512;
inline constexpr int CARBON_OPTION_KEY = 2048;
inline constexpr int CARBON_CONTROL_KEY = 4096;

// A binding as Carbon takes it.
struct CarbonKey {
  int key_code = 0;   // kVK_ANSI_A ... kVK_ANSI_Z
  int modifiers = 0;  // optionKey, controlKey, shiftKey
  bool operator==(const CarbonKey&) const = default;
};
// Win32 flags (Alt 1, Control 2, Shift 4) and a letter's upper-case code; nullopt for a key that
// is not a letter A to Z. Control stays Control: it does not become Command.
std::optional<CarbonKey> carbon_key(int modifiers, int key);

// The registrations, as the adapter makes them with the Carbon calls.
class CarbonCalls {
 public:
  virtual ~CarbonCalls() = default;
  // InstallEventHandler on the application event target for the hot-key pressed and released
  // events of the keyboard class; false when refused.
  virtual bool install_handler() = 0;
  virtual void remove_handler() = 0;
  // RegisterEventHotKey with the id {HOTKEY_SIGNATURE, id}; the hot-key reference, or nullopt
  // when the system refused (another program holds the combination).
  virtual std::optional<std::uintptr_t> register_hotkey(const CarbonKey& key, int id) = 0;
  virtual void unregister_hotkey(std::uintptr_t reference) = 0;
};

// The hotkey object's state on macOS. Each table maps hotkey id -> (Win32 modifiers, key).
class CarbonHotkeys {
 public:
  using Table = std::map<int, std::pair<int, int>>;
  CarbonHotkeys(CarbonCalls& calls, Table always, Table arena, std::function<void(int)> on_hotkey);
  ~CarbonHotkeys();
  CarbonHotkeys(const CarbonHotkeys&) = delete;
  CarbonHotkeys& operator=(const CarbonHotkeys&) = delete;

  // Installs the handler and registers the session-long set, and the game-only set when the
  // game is already present. A refused handler leaves the object not started: it never
  // delivers anything.
  void start();
  // Registers the game-only set when the game appears (while started) and drops it when it
  // goes; an unchanged value does nothing.
  void set_arena_present(bool present);
  // Drops every binding and the handler.
  void stop();
  bool started() const { return started_; }
  // Ids registered now.
  std::set<int> registered() const;

  // The handler's decision for one event. `id` is nullopt when the event's hot-key id could not
  // be read. A press of a key already held (the system repeating it) counts once; its release
  // makes the next press count again. Unknown signatures and ids are ignored.
  void on_event(std::uint32_t kind, std::uint32_t signature, std::optional<std::uint32_t> id);

 private:
  void register_set(const Table& table);
  void unregister_set(const Table& table);

  CarbonCalls& calls_;
  const Table always_, arena_;
  const std::function<void(int)> on_hotkey_;
  bool started_ = false;
  bool arena_present_ = false;
  std::map<int, std::uintptr_t> references_;
  std::set<int> held_;
};

}  // namespace pellwyn::platform::macos
