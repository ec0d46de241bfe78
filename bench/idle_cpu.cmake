# The whole program's processor use while the game's window is open and no draft runs: the real
# pellwyn binary on a desktop of its own (Xvfb, openbox, a compositor, a tray, a Secret Service)
# beside the simulated game, measured over a minute.
if(PELLWYN_PLATFORM_BACKEND STREQUAL "x11")
  include(${PROJECT_SOURCE_DIR}/tests/e2e/arena_sim.cmake)
  pkg_check_modules(PELLWYN_XCB_IDLE REQUIRED IMPORTED_TARGET xcb xcb-shape)
  pellwyn_bench(idle_cpu_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/idle_cpu_bench.cpp
            ${PROJECT_SOURCE_DIR}/tests/e2e/e2e_world.cpp
            ${PROJECT_SOURCE_DIR}/tests/e2e/x_probe.cpp
            ${PROJECT_SOURCE_DIR}/tests/platform/x_desktop.cpp
    DEPS pellwyn_services Qt6::Gui PkgConfig::HTTPLIB PkgConfig::PELLWYN_XCB_IDLE)
  target_include_directories(idle_cpu_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests
                                                    ${PROJECT_SOURCE_DIR}/tests/platform)
  target_compile_definitions(idle_cpu_bench PRIVATE
    PELLWYN_BINARY="$<TARGET_FILE:pellwyn>" ARENA_SIM="$<TARGET_FILE:arena_sim>")
  add_dependencies(idle_cpu_bench pellwyn arena_sim)
endif()
