pellwyn_bench(panel_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/panel_bench.cpp
  DEPS pellwyn_ui pellwyn_draft pellwyn_data pellwyn_arena Qt6::Widgets)
