#pragma once
// The Carbon side of the global hotkeys (hotkeys.mm): the registrations the rules ask for, and
// the listener the hotkey object drives.
#include <memory>

#include "platform/backend.h"

namespace pellwyn::platform::macos {

std::unique_ptr<HotkeyListener> make_carbon_listener(HotkeyTable always, HotkeyTable arena,
                                                     HotkeyHandler on_hotkey);

}  // namespace pellwyn::platform::macos
