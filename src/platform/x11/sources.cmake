# Linux desktops with X (or XWayland); src/platform/CMakeLists.txt links the xcb libraries.
list(APPEND platform_sources
  x11/select.cpp x11/x11_backend.cpp x11/overlay_windows.cpp x11/x11_session.cpp
  x11/arena_match.cpp x11/window_finder.cpp x11/frame_reader.cpp x11/hotkey_grabs.cpp
  x11/game_install.cpp)
