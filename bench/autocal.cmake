include(${PROJECT_SOURCE_DIR}/tests/vision/frame_gen.cmake)
pellwyn_bench(autocal_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/autocal_bench.cpp
  DEPS pellwyn_vision pellwyn_frame_gen Qt6::Gui)
