pellwyn_bench(vision_loop_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vision_loop_bench.cpp ${PROJECT_SOURCE_DIR}/tests/vision/frame_gen.cpp
  DEPS pellwyn_app Qt6::Gui)
target_include_directories(vision_loop_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
