# macOS: the rules (built everywhere, see rules.cmake) and the Objective-C++ adapter over them.
list(APPEND platform_sources
  macos/select.cpp macos/macos_backend.mm macos/system_calls.mm macos/hotkeys.mm)
