# The simulated game, shared by the end-to-end test and the idle benchmark.
if(NOT TARGET arena_sim)
  pkg_check_modules(PELLWYN_XCB_SIM REQUIRED IMPORTED_TARGET xcb)
  include(${PROJECT_SOURCE_DIR}/tests/support/support.cmake)
  add_executable(arena_sim ${CMAKE_CURRENT_LIST_DIR}/arena_sim.cpp
    ${PROJECT_SOURCE_DIR}/tests/platform/x_game_client.cpp)
  target_include_directories(arena_sim PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(arena_sim PRIVATE pellwyn_options pellwyn_test_support pellwyn_platform
    pellwyn_core Qt6::Gui PkgConfig::PELLWYN_XCB_SIM)
endif()
