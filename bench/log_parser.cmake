pellwyn_bench(log_parser_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_parser_bench.cpp
  DEPS pellwyn_arena)
target_compile_definitions(log_parser_bench PRIVATE PELLWYN_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
