pellwyn_bench(platform_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/platform_bench.cpp
  DEPS pellwyn_ui pellwyn_arena pellwyn_platform Qt6::Widgets)
