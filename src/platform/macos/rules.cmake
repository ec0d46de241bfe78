# The macOS backend's decisions, in plain C++ without Apple headers: built on every system that
# builds the tests, so that they are tested here against fakes of the system calls, and linked
# into the platform library on macOS, where the adapter (*.mm) makes the real calls.
pellwyn_library(pellwyn_macos_rules
  SOURCES
    macos/window_list.cpp macos/game_window.cpp macos/capture.cpp macos/permission.cpp
    macos/space_log.cpp macos/overlay_window.cpp macos/game_install.cpp macos/bundle_update.cpp
    macos/carbon_hotkeys.cpp macos/diagnostics.cpp macos/processes.cpp)
