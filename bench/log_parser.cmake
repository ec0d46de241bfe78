pellwyn_bench(log_parser_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_parser_bench.cpp
  DEPS pellwyn_arena)
