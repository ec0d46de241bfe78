pellwyn_bench(shell_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_bench.cpp
  DEPS pellwyn_app PkgConfig::HTTPLIB Qt6::Test Qt6::Widgets)
# The start-up and idle figures run the real program; the in-process ones reuse the tests' fakes.
add_dependencies(shell_bench pellwyn)
target_include_directories(shell_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(shell_bench PRIVATE PELLWYN_BINARY="$<TARGET_FILE:pellwyn>")
