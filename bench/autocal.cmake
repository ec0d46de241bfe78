pellwyn_bench(autocal_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/autocal_bench.cpp ${PROJECT_SOURCE_DIR}/tests/vision/frame_gen.cpp
  DEPS pellwyn_vision Qt6::Gui)
target_include_directories(autocal_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
