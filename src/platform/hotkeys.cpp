#include "platform/hotkeys.h"

#include <QMetaObject>
#include <QString>
#include <array>
#include <set>
#include <utility>

namespace pellwyn {

const std::string_view MODIFIER_LABEL = platform::modifier_name();

namespace {

constexpr std::array<std::pair<int, char>, 3> ARENA_DEFAULTS = {
    {{OPEN_SETTINGS, 'S'}, {DRAFT_DATA, 'D'}, {SCREENSHOT, 'P'}}};

// A configured letter's virtual-key code: the first character of the trimmed, upper-cased text
// when it is A-Z, else 0.
int vk(const std::string& letter) {
  const QString text = QString::fromStdString(letter).trimmed().toUpper();
  if (text.isEmpty()) return 0;
  const char16_t c = text.front().unicode();
  return c >= u'A' && c <= u'Z' ? int(c) : 0;
}

}  // namespace

HotkeyTable always_bindings() {
  return {{TOGGLE_CLICKTHROUGH, {MOD_CONTROL | MOD_ALT, 'O'}},
          {TOGGLE_VISIBLE, {MOD_CONTROL | MOD_ALT, 'H'}}};
}

HotkeyTable arena_bindings(const std::optional<HotkeyLetters>& keys) {
  HotkeyTable table;
  std::set<int> taken;
  for (const auto& [id, fallback] : ARENA_DEFAULTS) {
    const int default_key = fallback;
    int key = 0;
    if (keys) {
      if (const auto it = keys->find(id); it != keys->end()) key = vk(it->second);
    }
    if (key == 0 || taken.contains(key)) key = default_key;
    if (taken.contains(key)) continue;  // its own and its default letter are both in use
    table[id] = {MOD_ALT, key};
    taken.insert(key);
  }
  return table;
}

GlobalHotkeys::GlobalHotkeys(const std::optional<HotkeyLetters>& keys, QObject* parent)
    : GlobalHotkeys(platform::backend(), keys, parent) {}

GlobalHotkeys::GlobalHotkeys(platform::Backend& backend, const std::optional<HotkeyLetters>& keys,
                             QObject* parent)
    : QObject(parent) {
  // The backend may report a press on a listener thread of its own. Posting through this object
  // brings every signal onto its thread, and drops presses that arrive after it is gone.
  listener_ = backend.make_hotkey_listener(always_bindings(), arena_bindings(keys), [this](int id) {
    QMetaObject::invokeMethod(this, [this, id] { deliver(id); });
  });
}

GlobalHotkeys::~GlobalHotkeys() {
  // Stop the listener while this object can still receive from it.
  listener_.reset();
}

void GlobalHotkeys::start() { listener_->start(); }
void GlobalHotkeys::set_arena_present(bool present) { listener_->set_arena_present(present); }
void GlobalHotkeys::stop() { listener_->stop(); }
bool GlobalHotkeys::wait(int ms) { return listener_->wait(ms); }

void GlobalHotkeys::deliver(int id) {
  switch (id) {
    case TOGGLE_CLICKTHROUGH:
      emit toggle_clickthrough();
      break;
    case TOGGLE_VISIBLE:
      emit toggle_visible();
      break;
    case OPEN_SETTINGS:
      emit open_settings();
      break;
    case DRAFT_DATA:
      emit draft_data();
      break;
    case SCREENSHOT:
      emit screenshot();
      break;
    default:
      break;
  }
}

}  // namespace pellwyn
