pellwyn_bench(services_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/services_bench.cpp
  DEPS pellwyn_services PkgConfig::HTTPLIB Qt6::Core)
