include(${PROJECT_SOURCE_DIR}/tests/support/support.cmake)
pellwyn_bench(vision_loop_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vision_loop_bench.cpp
  DEPS pellwyn_app pellwyn_test_support Qt6::Gui)
