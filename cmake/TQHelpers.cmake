# One helper per kind of target, so a new library, test binary or benchmark is
# one line in its folder's CMakeLists.txt.

# tq_add_library(<name> [DEPS <lib>...])
# Every .cpp/.c in the calling folder becomes part of the static library;
# the folder itself is the public include directory.
function(tq_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
                                   ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  add_library(${name} STATIC ${srcs} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# The tests' own code is most of what is compiled and little of what runs:
# the libraries, where the tests spend their time, keep the build's
# optimisation, while test code is built at -O0 with line tables only,
# under half the compile time. A Debug tree keeps its full debug
# information for stepping through a test.
function(tq_test_code_options target)
  target_compile_options(${target} PRIVATE -O0 $<$<NOT:$<CONFIG:Debug>>:-g1>)
endfunction()

# tq_add_test(<name> [DEPS <lib>...] [TIMEOUT <s>] [FIRST <gtest filter>...])
# Every *_test.cpp in the calling folder goes into one GoogleTest binary that
# uses the shared test main (fresh HOME and working directory per test).
# TIMEOUT bounds each test: it only catches a hang, so it is what the
# slowest test needs on a loaded 2-core machine with the other tests running
# beside it, many times what it takes on a quiet one (default 600 s).
# FIRST names the long tests, longest first: CTest starts them before all
# others. A fresh build tree has no timings of its own, and a test of
# minutes started last would run on alone after everything else.
function(tq_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "DEPS;SOURCES;FIRST" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${name} ${srcs} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE tq_test_support ${ARG_DEPS})
  target_compile_definitions(${name} PRIVATE
    TQ_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data"
    TQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  tq_test_code_options(${name})
  # The sanitizer build runs its test binaries in a few gtest shards each
  # (scripts/test.sh), not one process per test, so it skips the per-test
  # discovery, which would run every binary at build time.
  if(NOT TQ_SANITIZE)
    # One discovery per FIRST filter, each with a lower COST than the one
    # before and without the tests of those before; then the rest.
    set(seen "")
    list(LENGTH ARG_FIRST cost)
    foreach(filter IN LISTS ARG_FIRST)
      set(exclude "")
      if(seen)
        set(exclude "-${seen}")
      endif()
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${filter}${exclude}"
                           PROPERTIES TIMEOUT ${ARG_TIMEOUT} COST ${cost}000)
      if(seen)
        string(APPEND seen ":")
      endif()
      string(APPEND seen "${filter}")
      math(EXPR cost "${cost} - 1")
    endforeach()
    set(rest "")
    if(seen)
      set(rest TEST_FILTER "-${seen}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${rest}
                         PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
endfunction()

# tq_add_bench(<name> <source> [DEPS <lib>...])
function(tq_add_bench name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARG_DEPS})
endfunction()
