# The advice engine: one pack analysed and one deck built in process (advice_bench), and whole
# drafts of engine, greedy and random seats (advice_simulate). Both read the invented set of the
# tests' fixtures.
foreach(program advice_bench advice_simulate)
  pellwyn_bench(${program}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${program}.cpp
    DEPS pellwyn_advice)
  target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${program} PRIVATE
    PELLWYN_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures")
endforeach()
