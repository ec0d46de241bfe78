# From a failed request to offline grades on the panel: the service out of reach, the pack
# graded by the local engine from a held set of a real set's size, the answer stored and drawn.
pellwyn_bench(offline_advice_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/offline_advice_bench.cpp
  DEPS pellwyn_app pellwyn_test_support PkgConfig::HTTPLIB Qt6::Test Qt6::Widgets)
target_include_directories(offline_advice_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
