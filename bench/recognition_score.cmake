# Not a timing benchmark: scores card recognition over a fixed set of generated frames, so it
# lands in bin/, not bin/bench/ where every program is run as a benchmark.
include(${PROJECT_SOURCE_DIR}/tests/support/support.cmake)
add_executable(recognition_score ${CMAKE_CURRENT_LIST_DIR}/recognition_score.cpp)
target_link_libraries(recognition_score PRIVATE pellwyn_options pellwyn_vision pellwyn_test_support)
