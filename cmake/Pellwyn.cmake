# Shared compile settings and the helpers every folder uses to declare its target.

add_library(pellwyn_options INTERFACE)
target_compile_options(pellwyn_options INTERFACE -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(PELLWYN_WERROR)
  target_compile_options(pellwyn_options INTERFACE -Werror)
endif()
# x86-64 builds assume the x86-64-v2 instruction set (SSSE3 to SSE4.2, POPCNT): every x86 processor
# that runs a current Windows or macOS has it, and the imaging kernels rely on it for speed.
# Set PELLWYN_X86_LEVEL to an empty string for the compiler's own baseline.
set(PELLWYN_X86_LEVEL "x86-64-v2" CACHE STRING "-march level for x86-64 builds (empty: compiler default)")
if(PELLWYN_X86_LEVEL AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$"
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(pellwyn_options INTERFACE -march=${PELLWYN_X86_LEVEL})
endif()
if(PELLWYN_SANITIZE)
  target_compile_options(pellwyn_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=undefined)
  target_link_options(pellwyn_options INTERFACE -fsanitize=address,undefined)
endif()
if(PELLWYN_TSAN)
  target_compile_options(pellwyn_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(pellwyn_options INTERFACE -fsanitize=thread)
endif()

# pellwyn_library(NAME SOURCES ... DEPS ... [PRIVATE_DEPS ...]): one static library per source
# folder. DEPS are what its headers include (users of the library get them too); PRIVATE_DEPS
# are what only its sources use. A folder that includes from a library without declaring it
# does not build.
function(pellwyn_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC pellwyn_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# pellwyn_test(NAME [THREADED] SOURCES ... DEPS ...): one GoogleTest binary per test folder.
# THREADED marks a binary whose tests run threads against each other: its tests carry the ctest
# label "threaded", and scripts/test runs them again under ThreadSanitizer (target
# threaded_tests builds them all). LABEL names another kind instead (x11: on a real X server).
function(pellwyn_test name)
  cmake_parse_arguments(ARG "THREADED" "LABEL" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    PELLWYN_FIXTURES="${PROJECT_SOURCE_DIR}/tests/fixtures"
    PELLWYN_ARTIFACTS="${PROJECT_BINARY_DIR}/artifacts")
  target_link_libraries(${name} PRIVATE pellwyn_options ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  set(labels unit)
  if(ARG_THREADED)
    set(labels threaded)
    if(NOT TARGET threaded_tests)
      add_custom_target(threaded_tests)
    endif()
    add_dependencies(threaded_tests ${name})
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/tsan_suppressions.cpp)
  endif()
  # One label per test: the discovered tests take a single property value.
  if(ARG_LABEL)
    set(labels ${ARG_LABEL})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${labels})
endfunction()

# pellwyn_bench(NAME SOURCES ... DEPS ...): one Google Benchmark program per hot path.
function(pellwyn_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE pellwyn_options ${ARG_DEPS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/bench)
endfunction()
