# Reading a full-HD game window on a real X server (Xvfb started by the program itself).
if(PELLWYN_PLATFORM_BACKEND STREQUAL "x11")
  pkg_check_modules(PELLWYN_XCB_BENCH REQUIRED IMPORTED_TARGET xcb)
  pellwyn_bench(x11_capture_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/x11_capture_bench.cpp
            ${PROJECT_SOURCE_DIR}/tests/platform/x_desktop.cpp
            ${PROJECT_SOURCE_DIR}/tests/platform/fake_game_window.cpp
            ${PROJECT_SOURCE_DIR}/tests/platform/x_game_client.cpp
    DEPS pellwyn_platform Qt6::Gui PkgConfig::PELLWYN_XCB_BENCH)
  target_include_directories(x11_capture_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform)
endif()
