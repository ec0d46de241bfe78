pellwyn_bench(identify_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/identify_bench.cpp ${PROJECT_SOURCE_DIR}/tests/vision/frame_gen.cpp
  DEPS pellwyn_vision Qt6::Gui)
target_include_directories(identify_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
