// Carbon event hot keys: registered on the application's event target, delivered on the main
// run loop that Qt runs, so the handler calls straight into the rules on the UI thread.
#include "platform/macos/hotkeys.h"

#include <Carbon/Carbon.h>

#include "platform/macos/carbon_hotkeys.h"

namespace pellwyn::platform::macos {

namespace {

CarbonHotkeys::Table table_of(const HotkeyTable& table) {
  CarbonHotkeys::Table out;
  for (const auto& [id, binding] : table) out[id] = {binding.modifiers, binding.key};
  return out;
}

class CarbonRegistrations : public CarbonCalls {
 public:
  explicit CarbonRegistrations(void* owner) : owner_(owner) {}
  ~CarbonRegistrations() override { remove_handler(); }

  bool install_handler() override {
    const EventTypeSpec types[] = {{EVENT_CLASS_KEYBOARD, EVENT_HOTKEY_PRESSED},
                                   {EVENT_CLASS_KEYBOARD, EVENT_HOTKEY_RELEASED}};
    return InstallEventHandler(GetApplicationEventTarget(), NewEventHandlerUPP(&on_event), 2, types,
                               owner_, &handler_) == noErr;
  }
  void remove_handler() override {
    if (!handler_) return;
    RemoveEventHandler(handler_);
    handler_ = nullptr;
  }
  std::optional<std::uintptr_t> register_hotkey(const CarbonKey& key, int id) override {
    EventHotKeyRef reference = nullptr;
    const EventHotKeyID hotkey_id{HOTKEY_SIGNATURE, UInt32(id)};
    if (RegisterEventHotKey(UInt32(key.key_code), UInt32(key.modifiers), hotkey_id,
                            GetApplicationEventTarget(), 0, &reference) != noErr)
      return std::nullopt;
    return reinterpret_cast<std::uintptr_t>(reference);
  }
  void unregister_hotkey(std::uintptr_t reference) override {
    UnregisterEventHotKey(reinterpret_cast<EventHotKeyRef>(reference));
  }

 private:
  static OSStatus on_event(EventHandlerCallRef, EventRef event, void* owner);

  void* owner_;
  EventHandlerRef handler_ = nullptr;
};

class CarbonListener : public HotkeyListener {
 public:
  CarbonListener(HotkeyTable always, HotkeyTable arena, HotkeyHandler on_hotkey)
      : calls_(this), keys_(calls_, table_of(always), table_of(arena), std::move(on_hotkey)) {}
  void start() override { keys_.start(); }
  void set_arena_present(bool present) override { keys_.set_arena_present(present); }
  void stop() override { keys_.stop(); }
  bool wait(int) override { return true; }  // no thread of its own
  void deliver(EventRef event) {
    EventHotKeyID id{};
    const bool read = GetEventParameter(event, EVENT_PARAM_DIRECT_OBJECT, TYPE_EVENT_HOTKEY_ID,
                                        nullptr, sizeof id, nullptr, &id) == noErr;
    keys_.on_event(GetEventKind(event), read ? id.signature : 0,
                   read ? std::optional<std::uint32_t>(id.id) : std::nullopt);
  }

 private:
  CarbonRegistrations calls_;
  CarbonHotkeys keys_;
};

OSStatus CarbonRegistrations::on_event(EventHandlerCallRef, EventRef event, void* owner) {
  static_cast<CarbonListener*>(owner)->deliver(event);
  return noErr;
}

}  // namespace

std::unique_ptr<HotkeyListener> make_carbon_listener(HotkeyTable always, HotkeyTable arena,
                                                     HotkeyHandler on_hotkey) {
  return std::make_unique<CarbonListener>(std::move(always), std::move(arena),
                                          std::move(on_hotkey));
}

}  // namespace pellwyn::platform::macos
