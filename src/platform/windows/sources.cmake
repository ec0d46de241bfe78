# Windows: the Qt-free Win32 files and the Qt adapter over them. wide_text.cpp and
# native_windows.cpp are built into the core library (src/core/CMakeLists.txt).
list(APPEND platform_sources
  windows/select.cpp windows/windows_backend.cpp windows/game_window.cpp
  windows/window_capture.cpp windows/overlay_styles.cpp windows/process_start.cpp
  windows/install_locations.cpp windows/hotkey_thread.cpp windows/authenticode.cpp
  windows/credential_manager.cpp)
