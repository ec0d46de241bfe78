include(${PROJECT_SOURCE_DIR}/tests/vision/frame_gen.cmake)
pellwyn_bench(vision_loop_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vision_loop_bench.cpp
  DEPS pellwyn_app pellwyn_frame_gen Qt6::Gui)
