pellwyn_bench(catalog_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/catalog_bench.cpp
  DEPS pellwyn_data)
