pellwyn_bench(log_reader_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/log_reader_bench.cpp
  DEPS pellwyn_arena)
add_dependencies(log_reader_bench pellwyn-tool)
target_compile_definitions(log_reader_bench PRIVATE
  PELLWYN_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
  PELLWYN_TOOL="$<TARGET_FILE:pellwyn-tool>")
