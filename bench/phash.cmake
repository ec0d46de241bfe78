pellwyn_bench(phash_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/phash_bench.cpp DEPS pellwyn_vision)
target_compile_definitions(phash_bench PRIVATE PELLWYN_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
