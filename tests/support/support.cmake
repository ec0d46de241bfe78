# The one test-support library: the fake outside world (loopback test server, fake card services,
# fake platform backend), the log capture, temporary data folders and the synthetic draft-screen
# generator. Headers are included as "support/...". Defined once, whichever of the tests and the
# benchmarks (which may be built without the tests) asks first.
if(NOT TARGET pellwyn_test_support)
  add_library(pellwyn_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/frame_gen.cpp)
  target_include_directories(pellwyn_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(pellwyn_test_support
    PUBLIC pellwyn_options pellwyn_core pellwyn_vision Qt6::Gui PkgConfig::HTTPLIB)
endif()
