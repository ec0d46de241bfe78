/*
 * Turns key presses anywhere on the X screen into hotkey ids. start() reads the keyboard, installs
 * the event filter and grabs the tables that apply; set_arena_present() later adds or drops the
 * arena table. The shared state is grabbed_: it takes in only bindings the server granted in full,
 * the event filter matches keys against it and keeps each binding's repeat state there, and stop()
 * empties it.
 */
#include "platform/x11/hotkey_grabs.h"

#include <xcb/xcb_keysyms.h>

#include <QCoreApplication>
#include <QString>
#include <array>

#include "core/logging.h"

namespace pellwyn::platform::x11 {

namespace {

constexpr xcb_keysym_t NUM_LOCK = 0xff7f, ALT_L = 0xffe9, ALT_R = 0xffea, META_L = 0xffe7;
// Modifier flags of the binding table.
constexpr int MOD_ALT = 1, MOD_CONTROL = 2, MOD_SHIFT = 4;

struct KeySymbols {
  explicit KeySymbols(xcb_connection_t* c) : syms(xcb_key_symbols_alloc(c)) {}
  ~KeySymbols() {
    if (syms) xcb_key_symbols_free(syms);
  }
  KeySymbols(const KeySymbols&) = delete;
  KeySymbols& operator=(const KeySymbols&) = delete;
  // Returns 0 when no key gives the symbol; real X keycodes start at 8, so grab() can take 0 as
  // "skip this binding".
  xcb_keycode_t first_keycode(xcb_keysym_t sym) const {
    if (!syms) return 0;
    Reply<xcb_keycode_t> codes(xcb_key_symbols_get_keycode(syms, sym));
    return codes ? codes.get()[0] : 0;
  }
  xcb_keysym_t keysym(xcb_keycode_t code) const {
    return syms ? xcb_key_symbols_get_keysym(syms, code, 0) : 0;
  }
  xcb_key_symbols_t* syms;
};

QString describe(const HotkeyBinding& b) {
  QString text;
  if (b.modifiers & MOD_CONTROL) text += "Control+";
  if (b.modifiers & MOD_ALT) text += "Alt+";
  if (b.modifiers & MOD_SHIFT) text += "Shift+";
  return text + QChar(b.key);
}

}  // namespace

HotkeyGrabs::HotkeyGrabs(Session& session, HotkeyTable always, HotkeyTable arena,
                         HotkeyHandler on_hotkey)
    : s_(session),
      always_(std::move(always)),
      arena_(std::move(arena)),
      on_hotkey_(std::move(on_hotkey)) {}

HotkeyGrabs::~HotkeyGrabs() { stop(); }

void HotkeyGrabs::read_keyboard() {
  KeySymbols symbols(s_.c());
  // Which of Mod1..Mod5 carry Alt and Num Lock differs between keyboard set-ups.
  Reply<xcb_get_modifier_mapping_reply_t> map(
      xcb_get_modifier_mapping_reply(s_.c(), xcb_get_modifier_mapping(s_.c()), nullptr));
  if (map) {
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int per = map->keycodes_per_modifier;
    // The map has one row of `per` keycodes for each modifier, in the order Shift, Lock, Control,
    // Mod1 to Mod5. With four per row, Mod2 is row 4, starting at index 16, and its mask is 1 << 4
    // = 16. A modifier not found here keeps its earlier mask, at first Mod1 for Alt and Mod2 for
    // Num Lock.
    for (int mod = 3; mod < 8; ++mod) {
      for (int k = 0; k < per; ++k) {
        const xcb_keysym_t sym = symbols.keysym(codes[mod * per + k]);
        if (sym == NUM_LOCK) num_lock_mask_ = std::uint16_t(1u << mod);
        if (sym == ALT_L || sym == ALT_R || sym == META_L) alt_mask_ = std::uint16_t(1u << mod);
      }
    }
  }
  // Tables name letters in upper case, but a letter key's unshifted symbol is the lower-case one:
  // 'M' (77) is looked up as 'm' (109). Other keys get no entry, so grab() passes over them.
  keycodes_.clear();
  for (const auto* table : {&always_, &arena_})
    for (const auto& [id, binding] : *table)
      if (binding.key >= 'A' && binding.key <= 'Z')
        keycodes_[binding.key] = symbols.first_keycode(xcb_keysym_t(binding.key - 'A' + 'a'));
}

void HotkeyGrabs::start() {
  if (started_) return;
  started_ = true;
  read_keyboard();
  QCoreApplication::instance()->installNativeEventFilter(this);
  grab(always_);
  if (arena_present_) grab(arena_);
}

void HotkeyGrabs::set_arena_present(bool present) {
  if (present == arena_present_) return;
  // Recorded even before start(), which then grabs the arena table itself.
  arena_present_ = present;
  if (!started_) return;
  if (present)
    grab(arena_);
  else
    ungrab(arena_);
}

void HotkeyGrabs::stop() {
  if (!started_) return;
  started_ = false;
  // At exit the application (and Qt's connection) may be gone already; the server dropped
  // the grabs with the connection then.
  if (auto* app = QCoreApplication::instance()) {
    for (const auto& [id, g] : grabbed_) ungrab_one(g);
    xcb_flush(s_.c());
    app->removeNativeEventFilter(this);
  }
  grabbed_.clear();
}

// start() has the server's answers before it returns, so nothing is left to wait for.
bool HotkeyGrabs::wait(int) { return true; }

std::vector<int> HotkeyGrabs::unavailable() const {
  std::vector<int> out;
  for (const auto& [id, refused] : unavailable_)
    if (refused) out.push_back(id);
  return out;
}

void HotkeyGrabs::grab(const HotkeyTable& table) {
  // With Num Lock on 16 and Caps Lock on 2, a binding on Alt (8) is grabbed as 8, 24, 10 and 26.
  const std::array<std::uint16_t, 4> locks = {0, num_lock_mask_, XCB_MOD_MASK_LOCK,
                                              std::uint16_t(num_lock_mask_ | XCB_MOD_MASK_LOCK)};
  for (const auto& [id, binding] : table) {
    // Grabbing a held id again would reset its repeat state.
    if (grabbed_.count(id)) continue;
    const auto code = keycodes_.find(binding.key);
    if (code == keycodes_.end() || code->second == 0) continue;
    Grab g;
    g.keycode = code->second;
    if (binding.modifiers & MOD_ALT) g.modifiers |= alt_mask_;
    if (binding.modifiers & MOD_CONTROL) g.modifiers |= XCB_MOD_MASK_CONTROL;
    if (binding.modifiers & MOD_SHIFT) g.modifiers |= XCB_MOD_MASK_SHIFT;
    // All four requests go out before the first answer is awaited, which saves round trips. The
    // checked form brings a refusal back here as an error instead of into Qt's event queue.
    std::array<xcb_void_cookie_t, 4> cookies;
    for (std::size_t i = 0; i < locks.size(); ++i)
      cookies[i] = xcb_grab_key_checked(s_.c(), 0, s_.root(), g.modifiers | locks[i], g.keycode,
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    bool refused = false;
    for (const auto& cookie : cookies)
      if (Reply<xcb_generic_error_t> error(xcb_request_check(s_.c(), cookie)); error)
        refused = true;
    // Written on each attempt, so a combination that has become free since stops being reported.
    unavailable_[id] = refused;
    if (refused) {
      // Half a binding would work only with some lock keys on: give back what we got.
      ungrab_one(g);
      qCWarning(logging::platform()).noquote()
          << describe(binding) << "is held by another program; that hotkey is unavailable";
      continue;
    }
    grabbed_[id] = g;
  }
  xcb_flush(s_.c());
}

void HotkeyGrabs::ungrab_one(const Grab& g) {
  const std::array<std::uint16_t, 4> locks = {0, num_lock_mask_, XCB_MOD_MASK_LOCK,
                                              std::uint16_t(num_lock_mask_ | XCB_MOD_MASK_LOCK)};
  // Ungrabbing touches only this client's grabs, never another program's.
  for (const auto lock : locks)
    xcb_ungrab_key(s_.c(), g.keycode, s_.root(), std::uint16_t(g.modifiers | lock));
}

void HotkeyGrabs::ungrab(const HotkeyTable& table) {
  for (const auto& [id, binding] : table) {
    const auto it = grabbed_.find(id);
    if (it == grabbed_.end()) continue;
    ungrab_one(it->second);
    grabbed_.erase(it);
  }
  xcb_flush(s_.c());
}

bool HotkeyGrabs::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
  if (type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit only marks events sent by another client; the rest is the event type.
  const std::uint8_t kind = event->response_type & 0x7f;
  if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
  const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
  // Grabbed keys are reported on the root window; keys typed into the program's own windows name
  // those and go on to Qt.
  if (key->event != s_.root()) return false;
  // The low eight bits are modifiers, the higher ones mouse buttons. Alt with Num Lock on arrives
  // as 24; clearing 16 and 2 leaves 8, the value stored in the grab.
  const std::uint16_t modifiers =
      key->state & 0xff & ~std::uint16_t(num_lock_mask_ | XCB_MOD_MASK_LOCK);
  if (kind == XCB_KEY_RELEASE) {
    // Released with the modifiers already let go still ends the press.
    bool ours = false;
    // Each binding on this key is let go whatever the modifiers, or it would stay held and its
    // next press would pass for a repeat. Only an exact match keeps the event from Qt.
    for (auto& [id, g] : grabbed_) {
      if (g.keycode != key->detail) continue;
      g.held = false;
      // Lets the next press be told from a repeat: after a release at 5000, a press at 5000 is the
      // key repeating, one at 5120 is new.
      g.released = key->time;
      ours = ours || modifiers == g.modifiers;
    }
    return ours;
  }
  for (auto& [id, g] : grabbed_) {
    if (g.keycode != key->detail || modifiers != g.modifiers) continue;
    // A held key repeats: either presses without releases in between, or release/press pairs
    // carrying the same time stamp. Only the first press counts.
    const bool repeat = g.held || (g.released != 0 && g.released == key->time);
    g.held = true;
    if (!repeat && on_hotkey_) on_hotkey_(id);
    // Repeats are swallowed too, though the handler is not called for them.
    return true;
  }
  return false;
}

}  // namespace pellwyn::platform::x11
