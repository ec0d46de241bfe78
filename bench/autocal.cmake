include(${PROJECT_SOURCE_DIR}/tests/support/support.cmake)
pellwyn_bench(autocal_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/autocal_bench.cpp
  DEPS pellwyn_vision pellwyn_test_support Qt6::Gui)
