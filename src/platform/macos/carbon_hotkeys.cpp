/*
 * Turns bindings given as Win32 modifiers and letters into Carbon hot keys, and reduces the event
 * stream to one callback per press. One table is registered from start to stop, the other only
 * while the game is present too. Both pass through register_set and unregister_set, which keep
 * references_ as the record of live registrations, and on_event drops events whose id is not in
 * it. Before start, set_arena_present just stores its flag, which start then reads.
 */
#include "platform/macos/carbon_hotkeys.h"

#include <array>
#include <exception>

namespace pellwyn::platform::macos {

namespace {

// Carbon's virtual key codes of the letters A to Z (kVK_ANSI_A ...), which follow the keys'
// places on an ANSI keyboard rather than the alphabet.
constexpr std::array<int, 26> LETTER_KEY_CODES = {
    0x00, 0x0B, 0x08, 0x02, 0x0E, 0x03, 0x05, 0x04, 0x22, 0x26, 0x28, 0x25, 0x2E,  // A-M
    0x2D, 0x1F, 0x23, 0x0C, 0x0F, 0x01, 0x11, 0x20, 0x09, 0x0D, 0x07, 0x10, 0x06,  // N-Z
};

constexpr int WIN_ALT = 1, WIN_CONTROL = 2, WIN_SHIFT = 4;

}  // namespace

// Alt and Control (1 | 2 = 3) with 'C' give table index 2, so key code 0x08, and modifiers 2048 |
// 4096 = 6144.
std::optional<CarbonKey> carbon_key(int modifiers, int key) {
  // This also keeps the table index within 0 to 25; a lower-case 'a' (97) is refused.
  if (key < 'A' || key > 'Z') return std::nullopt;
  int carbon = 0;
  if (modifiers & WIN_ALT) carbon |= CARBON_OPTION_KEY;
  if (modifiers & WIN_CONTROL) carbon |= CARBON_CONTROL_KEY;
  if (modifiers & WIN_SHIFT) carbon |= CARBON_SHIFT_KEY;
  return CarbonKey{LETTER_KEY_CODES[std::size_t(key - 'A')], carbon};
}

CarbonHotkeys::CarbonHotkeys(CarbonCalls& calls, Table always, Table arena,
                             std::function<void(int)> on_hotkey)
    : calls_(calls),
      always_(std::move(always)),
      arena_(std::move(arena)),
      on_hotkey_(std::move(on_hotkey)) {}

CarbonHotkeys::~CarbonHotkeys() { stop(); }

void CarbonHotkeys::register_set(const Table& table) {
  for (const auto& [id, binding] : table) {
    // Registering an id twice would overwrite its first reference, which could then no longer be
    // unregistered.
    if (references_.contains(id)) continue;
    const auto key = carbon_key(binding.first, binding.second);
    if (!key) continue;
    if (const auto reference = calls_.register_hotkey(*key, id)) references_[id] = *reference;
  }
}

void CarbonHotkeys::unregister_set(const Table& table) {
  for (const auto& [id, binding] : table) {
    held_.erase(id);  // no release will come for a key that is no longer registered
    const auto it = references_.find(id);
    if (it == references_.end()) continue;
    const std::uintptr_t reference = it->second;
    // Forgotten before the call, so on_event already ignores the id even if the call throws.
    references_.erase(it);
    calls_.unregister_hotkey(reference);
  }
}

void CarbonHotkeys::start() {
  if (started_) return;
  try {
    if (!calls_.install_handler()) return;
    started_ = true;
    register_set(always_);
    if (arena_present_) register_set(arena_);
  } catch (const std::exception&) {
    started_ = false;
  }
}

void CarbonHotkeys::set_arena_present(bool present) {
  if (present == arena_present_) return;
  arena_present_ = present;
  if (!started_) return;
  try {
    if (present)
      register_set(arena_);
    else
      unregister_set(arena_);
  } catch (const std::exception&) {
    // A binding the system would not take stays unbound.
  }
}

void CarbonHotkeys::stop() {
  if (!started_) return;
  try {
    unregister_set(always_);
    unregister_set(arena_);
    calls_.remove_handler();
  } catch (const std::exception&) {
  }
  held_.clear();
  started_ = false;
}

std::set<int> CarbonHotkeys::registered() const {
  std::set<int> ids;
  for (const auto& [id, reference] : references_) ids.insert(id);
  return ids;
}

void CarbonHotkeys::on_event(std::uint32_t kind, std::uint32_t signature,
                             std::optional<std::uint32_t> id) {
  if (!started_ || !id || signature != HOTKEY_SIGNATURE) return;
  const int hotkey = int(*id);
  if (!references_.contains(hotkey)) return;
  if (kind == EVENT_HOTKEY_RELEASED) {
    held_.erase(hotkey);
    return;
  }
  // The insert fails while the id is held: press, press, release, press makes two callbacks.
  if (kind != EVENT_HOTKEY_PRESSED || !held_.insert(hotkey).second) return;
  on_hotkey_(hotkey);
}

}  // namespace pellwyn::platform::macos
