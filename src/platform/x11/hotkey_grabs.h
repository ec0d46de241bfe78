#pragma once
// Global hotkeys on X: passive grabs of each binding on the root window, read from Qt's own
// connection through a native event filter, so presses arrive on the UI thread. Each binding is
// grabbed with and without Num Lock and Caps Lock, since the server matches modifiers exactly.
// A combination another program already grabbed is left unbound and reported, never fatal.
#include <QAbstractNativeEventFilter>
#include <map>
#include <vector>

#include "platform/backend.h"
#include "platform/x11/x11_session.h"

namespace pellwyn::platform::x11 {

class HotkeyGrabs : public HotkeyListener, public QAbstractNativeEventFilter {
 public:
  HotkeyGrabs(Session& session, HotkeyTable always, HotkeyTable arena, HotkeyHandler on_hotkey);
  ~HotkeyGrabs() override;

  void start() override;
  void set_arena_present(bool present) override;
  void stop() override;
  bool wait(int ms) override;

  // Ids whose combination another program holds, in id order.
  std::vector<int> unavailable() const;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

 private:
  struct Grab {
    xcb_keycode_t keycode = 0;
    std::uint16_t modifiers = 0;
    bool held = false;
    xcb_timestamp_t released = 0;
  };
  void read_keyboard();
  void grab(const HotkeyTable& table);
  void ungrab(const HotkeyTable& table);
  void ungrab_one(const Grab& g);

  Session& s_;
  HotkeyTable always_, arena_;
  HotkeyHandler on_hotkey_;
  bool started_ = false;
  bool arena_present_ = false;
  std::uint16_t alt_mask_ = XCB_MOD_MASK_1;
  std::uint16_t num_lock_mask_ = XCB_MOD_MASK_2;
  std::map<int, xcb_keycode_t> keycodes_;  // letter key -> keycode on this keyboard
  std::map<int, Grab> grabbed_;
  std::map<int, bool> unavailable_;
};

}  // namespace pellwyn::platform::x11
