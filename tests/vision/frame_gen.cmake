# The synthetic draft-screen generator, shared by the vision tests and the recognition scorer.
if(NOT TARGET pellwyn_frame_gen)
  add_library(pellwyn_frame_gen STATIC ${CMAKE_CURRENT_LIST_DIR}/frame_gen.cpp)
  target_include_directories(pellwyn_frame_gen PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(pellwyn_frame_gen PUBLIC pellwyn_options pellwyn_vision Qt6::Gui)
endif()
